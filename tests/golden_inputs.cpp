#include "golden_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "dictionary/word_table.h"
#include "sample_inputs.h"
#include "test_files.h"
#include "transform_harness.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

// A small linear congruential generator: the same sequence on every machine.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : x_(seed) {}
  std::uint32_t next() {
    // Unsigned arithmetic wraps modulo 2^32 on every platform, which keeps the sequence
    // reproducible. The shift below drops the low eight bits, because the low bits of such a
    // generator repeat after very short periods.
    x_ = x_ * 1664525u + 1013904223u;
    return x_ >> 8;
  }
  // n must not be zero.
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  std::uint32_t x_;
};

// Prose from the fixture lexicon's words: one-, two- and three-byte codewords, words that
// only begin with a dictionary word, every capitalisation, sentence ends followed by each
// byte that keeps a sentence start, and lines wrapped near 72 columns.
std::string lexicon_prose(std::uint32_t seed, int words, const char* lineEnd) {
  const core::WordTable& table = TestDictionary::get().table();
  static const char* const kAfterWord[] = {" ",   " ",   " ",   " ",  ", ",   ". ",  ".\t",
                                           ".\"", "? '", "! (", "; ", " -- ", ".  ", ":\t"};
  Lcg rng(seed);
  std::string out;
  std::size_t lineStart = 0;
  for (int i = 0; i < words; ++i) {
    std::string word(table.word(rng.below(table.n_strings())));
    const std::uint32_t kind = rng.below(100);
    if (kind < 12) {
      word[0] = static_cast<char>(word[0] - 32);
    } else if (kind < 16) {
      for (char& ch : word) ch = static_cast<char>(ch - 32);
    } else if (kind < 22) {
      word += "ing";  // a dictionary word plus a literal rest
    } else if (kind < 24) {
      word = "zq" + word;  // no dictionary beginning
    }
    out += word;
    if (out.size() - lineStart > 72) {
      out += lineEnd;
      lineStart = out.size();
    } else {
      out += kAfterWord[rng.below(std::size(kAfterWord))];
    }
  }
  return out;
}

std::string random_bytes(std::uint32_t seed, std::size_t n) {
  Lcg rng(seed);
  std::string out(n, '\0');
  for (char& ch : out) ch = static_cast<char>(rng.next());
  return out;
}

// Text and binary in alternation, as in an archive of mixed files.
std::string binary_mix() {
  // The slices below need at least 6000 bytes of prose, since substr throws when its start lies
  // beyond the end.
  const std::string prose = read_file(kGoldenDir / "prose.txt");
  return prose.substr(0, 3000) + random_bytes(7, 2000) + with_crlf(prose.substr(3000, 3000)) +
         random_bytes(8, 300) + "\x01\x02 short binary. " + prose.substr(6000, 1500) +
         random_bytes(9, 9) + "The end.\n";
}

std::string utf8_text() {
  // The literal is split before "e" because a hex escape takes in every hex digit that follows it,
  // and e is one.
  return repeat(
      "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
      "e, na\xc3\xaf"
      "ve \xe2\x80\x9cquotes\xe2\x80\x9d and \xe2\x82\xac 5 \xe2\x80\x94 the end.\n",
      40);
}

std::string long_lines() {
  std::string out;
  for (int n : {79, 80, 81, 160, 5000}) {
    // The phrase has nine bytes, so for 80 the loop stops at 81 and the cut below leaves exactly
    // 80, mostly ending within a word or phrase.
    std::string line;
    while (static_cast<int>(line.size()) < n) line += "the word ";
    out += line.substr(0, static_cast<std::size_t>(n)) + "\n";
  }
  return out;
}

}  // namespace

std::vector<NamedInput> fuzz_seeds(const char* corpus) {
  std::vector<NamedInput> seeds;
  for (const auto& entry :
       fs::directory_iterator(fs::path(ZOK_SOURCE_DIR) / "fuzz/corpus" / corpus))
    seeds.push_back(
        {std::string(corpus) + "/" + entry.path().filename().string(), read_file(entry.path())});
  // Directory iteration has no specified order; sorting makes the list the same on every machine.
  std::sort(seeds.begin(), seeds.end(),
            [](const NamedInput& a, const NamedInput& b) { return a.name < b.name; });
  return seeds;
}

std::vector<NamedInput> golden_inputs() {
  std::vector<NamedInput> inputs;
  for (const Input& input : sample_inputs()) inputs.push_back({input.name, input.make()});
  const std::string prose = read_file(kGoldenDir / "prose.txt");
  const std::string verse = read_file(kGoldenDir / "verse.txt");
  const std::vector<NamedInput> more = {
      {"one_byte_255", "\xff"},
      {"magic_Z", "Z"},
      {"magic_ZO", "ZO"},
      {"magic_ZOK", "ZOK"},
      {"magic_ZOK_bad_flags", "ZOK\xfe the rest"},
      {"prose", prose},
      {"prose_crlf", with_crlf(prose)},
      {"verse", verse},
      {"verse_crlf", with_crlf(verse)},
      {"lexicon_prose", lexicon_prose(1, 20000, "\n")},
      {"lexicon_prose_crlf", lexicon_prose(2, 5000, "\r\n")},
      {"sentence_starts",
       "One.\tTwo.\t\"Three\" four.\"Five\" six.'Seven' eight!\r\nNine?\n\tTen. \t \"' Eleven"},
      {"binary_random", random_bytes(3, 5000)},
      {"binary_mix", binary_mix()},
      {"utf8", utf8_text()},
      {"long_lines", long_lines()},
      {"word_301", std::string(301, 'e') + " " + std::string(302, 'e')},
      {"words_1022_1023_1024",
       std::string(1022, 'w') + " " + std::string(1023, 'w') + " " + std::string(1024, 'w')},
      {"upper_1024", std::string(1024, 'W') + "x"},
      {"first_upper_1024", std::string("W") + std::string(1023, 'w') + "X"},
  };
  inputs.insert(inputs.end(), more.begin(), more.end());
  for (const char* corpus : {"round_trip", "decoder"}) {
    // The returned vector lives until the loop ends, so its elements can be moved out.
    for (NamedInput& seed : fuzz_seeds(corpus)) inputs.push_back(std::move(seed));
  }
  return inputs;
}

namespace {

// The rows of a files.txt: blank lines and # comments left out, the first fields split at
// spaces, the last field the rest of the line.
std::vector<std::vector<std::string>> table_rows(const fs::path& table, std::size_t fields) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(read_file(table));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> row;
    std::size_t at = 0;
    // Splits off all fields but the last. With four fields, "a.zok 2 yes bad length" gives
    // "a.zok", "2" and "yes", and the rest, "bad length", keeps its space.
    while (row.size() + 1 < fields && at != std::string::npos) {
      const std::size_t space = line.find(' ', at);
      // Without a further space the count is huge and substr stops at the end of the line; at then
      // becomes npos, which marks the row as short.
      row.push_back(line.substr(at, space - at));
      at = space == std::string::npos ? space : space + 1;
    }
    if (at == std::string::npos) throw std::runtime_error(table.string() + ": short row: " + line);
    row.push_back(line.substr(at));
    rows.push_back(std::move(row));
  }
  // An empty table must fail here, or the loops over its rows would pass without checking
  // anything.
  if (rows.empty()) throw std::runtime_error("missing or empty " + table.string());
  return rows;
}

// A file that its table lists, which must be there.
std::string read_listed(const fs::path& directory, const std::string& name) {
  if (!fs::is_regular_file(directory / name))
    throw std::runtime_error((directory / "files.txt").string() + " lists a missing " + name);
  return read_file(directory / name);
}

}  // namespace

std::vector<StoredFile> stored_files() {
  std::vector<StoredFile> files;
  for (const auto& row : table_rows(kDecodeOkDir / "files.txt", 3)) {
    // Checked because the comparison below would otherwise take any misspelt lexicon for the
    // fixture.
    if (row[1] != "fixture" && row[1] != "default")
      throw std::runtime_error("decode-ok/files.txt: unknown lexicon " + row[1]);
    files.push_back({row[0], row[1] == "default", read_listed(kDecodeOkDir, row[0]),
                     read_listed(kDecodeOkDir, row[2])});
  }
  return files;
}

std::vector<DamagedFile> damaged_files() {
  std::vector<DamagedFile> files;
  for (const auto& row : table_rows(kDecodeBadDir / "files.txt", 4)) {
    if (row[2] != "yes" && row[2] != "no")
      throw std::runtime_error("decode-bad/files.txt: not yes or no: " + row[2]);
    // std::stoi throws if the status field does not begin with a number.
    files.push_back(
        {row[0], read_listed(kDecodeBadDir, row[0]), std::stoi(row[1]), row[2] == "yes", row[3]});
  }
  return files;
}

std::vector<std::string> zok_files_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    // The filter passes over files.txt and the restored texts, leaving bare names that can be
    // compared with the first column of a table.
    if (entry.path().extension() == ".zok") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

GoldenLines committed_golden_lines() {
  const std::string committed = read_file(kDigestFile);
  GoldenLines lines;
  for (std::size_t start = 0; start < committed.size();) {
    const std::size_t end = committed.find('\n', start);
    const std::string line = committed.substr(start, end - start);
    if (!line.empty() && line[0] != '#') lines.push_back(line);
    // A last line without a newline has been taken by now, so start moves to the end and stops the
    // loop.
    start = end == std::string::npos ? committed.size() : end + 1;
  }
  return lines;
}

std::map<std::string, std::string> by_key(const GoldenLines& lines) {
  std::map<std::string, std::string> keyed;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    // The key is the first two fields: input and options, or kind and name.
    const std::size_t at = line.find(' ', line.find(' ') + 1);
    // "prose -e aa bb cc" gets the key "prose -e". Names must be unique and free of spaces, as a
    // later line with the same key replaces the earlier one.
    keyed[line.substr(0, at)] = line;
  }
  return keyed;
}

void expect_committed(const GoldenLines& lines) {
  const GoldenLines expected = committed_golden_lines();
  // The assertion returns from this function, so a missing digest file gives one failure instead
  // of one for every line.
  ASSERT_FALSE(expected.empty()) << "missing " << kDigestFile;
  const auto want = by_key(expected);
  const auto got = by_key(lines);
  int shown = 0;
  for (const auto& [key, line] : got) {
    const auto it = want.find(key);
    if (it == want.end()) {
      ADD_FAILURE() << "no digest committed for " << key;
    } else if (it->second != line) {
      // Every change is counted but only the first 20 are printed: with 30 changes, the closing
      // check still reports 30.
      if (++shown <= 20)
        ADD_FAILURE() << "changed: " << key << "\n  was " << it->second << "\n  now " << line;
    }
  }
  // The loop above sees only computed keys; this one finds committed keys that no longer have a
  // result.
  for (const auto& [key, line] : want) {
    if (got.find(key) == got.end()) ADD_FAILURE() << "input no longer tested: " << key;
  }
  EXPECT_EQ(shown, 0) << shown << " outputs differ from their committed digests";
}

}  // namespace zok::test
