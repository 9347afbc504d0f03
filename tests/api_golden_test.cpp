// The public library against the committed golden digests: every golden input under every
// option set, encoded and decoded through <zok/zok.h>, must give the bytes and the progress
// lines that the internal transforms gave when the digests were written, and so those of
// the command line. Then the same work on many threads sharing one Dictionary must give the
// same bytes as one thread.
#include <gtest/gtest.h>
#include <zok/zok.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "golden_inputs.h"
#include "sha256.h"
#include "test_files.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string bytes;
  std::string log;      // the progress text
  int status = 0;       // 0, or the command line's exit status for the Error
  std::string message;  // the Error's message
};

ProgressFn append_to(std::string& log) {
  return [&log](std::string_view text) { log.append(text); };
}

int exit_status(ErrorCode code) {
  return code == ErrorCode::CorruptInput ? 2 : 1;
}

Outcome api_encode(const std::string& input, const OptionSet& set, const Dictionary& dictionary) {
  Outcome run;
  EncodeOptions options;
  options.dictionary = set.useDictionary ? &dictionary : nullptr;
  options.useEOLcoding = set.useEOLcoding;
  options.tryShorter = set.tryShorter;
  options.progress = append_to(run.log);
  encode(input, run.bytes, options);
  return run;
}

Outcome api_decode(const std::string& file, const Dictionary& dictionary) {
  Outcome run;
  DecodeOptions options;
  options.dictionary = &dictionary;
  options.progress = append_to(run.log);
  try {
    decode(file, run.bytes, options);
  } catch (const Error& e) {
    run.status = exit_status(e.code());
    run.message = e.what();
  }
  return run;
}

// A lexicon loaded the way the command line loads its working directory, with the bytes
// of the compiled file that the load wrote there.
struct Compiled {
  Dictionary dictionary;
  std::string file;
};
Compiled compile_in_directory(const fs::path& lexicon) {
  TempDir dir;
  fs::copy_file(lexicon, dir.path() / "zok_lz77.dic");
  Dictionary dictionary = Dictionary::from_directory(dir.path().string());
  return {dictionary, read_file(dir.path() / "zok_lz77.mph")};
}

// One input under one option set, with the dictionary it is coded with.
struct Item {
  std::string key;  // "<prefix><input> <options>"
  const std::string* input;
  OptionSet set;
  const Dictionary* dictionary;
};

std::vector<Item> items_of(const std::vector<NamedInput>& inputs, const std::string& prefix,
                           const Dictionary& dictionary) {
  std::vector<Item> items;
  for (const NamedInput& input : inputs) {
    for (const OptionSet& set : kOptionSets)
      items.push_back({prefix + input.name + " " + set.name, &input.bytes, set, &dictionary});
  }
  return items;
}

class ApiGolden : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = new Compiled(compile_in_directory(kTestLexicon));
    standard_ = new Compiled(compile_in_directory(kDefaultLexicon));
    inputs_ = new std::vector<NamedInput>(golden_inputs());
    prose_ = new std::vector<NamedInput>();
    for (const char* name : {"prose.txt", "verse.txt"})
      prose_->push_back({name, read_file(kGoldenDir / name)});
  }
  static void TearDownTestSuite() {
    delete fixture_;
    delete standard_;
    delete inputs_;
    delete prose_;
  }

  // Every golden item; the dictionaries are those given.
  static std::vector<Item> items(const Dictionary& fixture, const Dictionary& standard) {
    std::vector<Item> all = items_of(*inputs_, "", fixture);
    const std::vector<Item> more = items_of(*prose_, "default:", standard);
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }

  static Compiled* fixture_;
  static Compiled* standard_;
  static std::vector<NamedInput>* inputs_;
  static std::vector<NamedInput>* prose_;
};
Compiled* ApiGolden::fixture_ = nullptr;
Compiled* ApiGolden::standard_ = nullptr;
std::vector<NamedInput>* ApiGolden::inputs_ = nullptr;
std::vector<NamedInput>* ApiGolden::prose_ = nullptr;

TEST_F(ApiGolden, EveryOutputMatchesTheCommittedDigest) {
  GoldenLines lines = {"dictionary test_lexicon " + sha256_hex(fixture_->file),
                       "dictionary default " + sha256_hex(standard_->file)};
  for (const Item& item : items(fixture_->dictionary, standard_->dictionary)) {
    const Outcome encoded = api_encode(*item.input, item.set, *item.dictionary);
    const Outcome decoded = api_decode(encoded.bytes, *item.dictionary);
    EXPECT_EQ(decoded.status, 0) << item.key << ": " << decoded.message;
    EXPECT_TRUE(decoded.bytes == *item.input) << item.key;
    lines.push_back(item.key + " " + sha256_hex(encoded.bytes) + " " + sha256_hex(encoded.log) +
                    " " + sha256_hex(decoded.log));
  }
  for (const NamedInput& file : fuzz_seeds("decoder")) {
    const Outcome decoded = api_decode(file.bytes, fixture_->dictionary);
    lines.push_back("decode " + file.name + " " + std::to_string(decoded.status) + " " +
                    sha256_hex(decoded.bytes) + " " +
                    sha256_hex(decoded.log + "|" + decoded.message));
  }
  expect_committed(lines);
}

// Eight threads share one dictionary, loaded afresh so that they also race to build its
// decoder word table; each runs every item, starting at a different one, and must
// reproduce the single-thread bytes.
TEST_F(ApiGolden, ThreadsSharingOneDictionaryGiveTheSingleThreadBytes) {
  const std::vector<Item> reference = items(fixture_->dictionary, standard_->dictionary);
  std::vector<std::string> encoded;
  for (const Item& item : reference)
    encoded.push_back(api_encode(*item.input, item.set, *item.dictionary).bytes);

  const Dictionary fixture = Dictionary::from_lexicon(read_file(kTestLexicon));
  const Dictionary standard = Dictionary::from_lexicon(read_file(kDefaultLexicon));
  const std::vector<Item> shared = items(fixture, standard);
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> failures(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      const std::size_t n = shared.size();
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (k + t * n / kThreads) % n;
        const Item& item = shared[i];
        // Decoding first, so that the first steps of all threads need the word table.
        if (api_decode(encoded[i], *item.dictionary).bytes != *item.input)
          failures[t].push_back("decode " + item.key);
        if (api_encode(*item.input, item.set, *item.dictionary).bytes != encoded[i])
          failures[t].push_back("encode " + item.key);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(failures[t].empty())
        << "thread " << t << ": " << failures[t].size() << " differ, first " << failures[t].front();
  }
}

}  // namespace
}  // namespace zok::test
