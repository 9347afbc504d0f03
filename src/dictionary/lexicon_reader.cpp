#include "dictionary/lexicon_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "common/byte_tables.h"
#include "common/error.h"

namespace zok::core {
namespace {

constexpr int kBufferSize = 8192;

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
// The white space that atoi skips before a number.
bool is_space(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] __attribute__((format(printf, 1, 2))) void refuse(const char* format, ...) {
  char message[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  fail_dictionary(message);
}

}  // namespace

LexiconReader::LexiconReader(std::FILE* lex_file, bool expand, int max_lines)
    : lex_file(lex_file), expand(expand), max_lines(max_lines) {
  temp_str[0] = 0;
  prev_word[0] = 0;
}

int LexiconReader::next_word() {
  if (ended) return 0;
  if (line_number == max_lines) {
    beyondLimit = line_follows();
    ended = true;
    return 0;
  }
  int len = read_string();
  if (len == 0) {
    ended = true;
    return 0;
  }
  len = decompress_word(len);
  std::memcpy(prev_word, temp_str, static_cast<std::size_t>(len) + 1);
  prev_len = len;
  return len;
}

int LexiconReader::read_string() {
  ++line_number;
  int i = 0;
  for (;;) {
    int c = getc_unlocked(lex_file);
    if (c == '\r') {
      // Only a CR that ends the line belongs to the line end; anywhere else the two passes
      // of the build would see different words.
      c = getc_unlocked(lex_file);
      if (c != '\n' && c != EOF)
        refuse("Lexicon line %d: CR byte that is not directly before the line end.", line_number);
    }
    if (c == EOF) {
      if (std::ferror(lex_file)) refuse("Cannot read lexicon line %d.", line_number);
      return 0;  // a last line without LF is not part of the lexicon
    }
    if (c == '\n') {
      temp_str[i] = 0;
      return i;
    }
    if (c == 0) refuse("Lexicon line %d: NUL byte in the line.", line_number);
    if (i == kMaxWordLength) fail_dictionary("Lexicon string too long.");
    temp_str[i++] = static_cast<std::uint8_t>(c);
  }
}

// A line ending in a digit is its own part followed by the count of bytes it borrows from
// the end of the previous word; the count is read as atoi reads it.
int LexiconReader::decompress_word(int len) {
  if (!expand || !is_digit(temp_str[len - 1])) return len;
  int j = 0;
  while (temp_str[j] > '9') ++j;
  int k = j;
  while (k < len && is_space(temp_str[k])) ++k;
  bool negative = false;
  if (k < len && (temp_str[k] == '-' || temp_str[k] == '+')) negative = temp_str[k++] == '-';
  long long count = 0;
  for (; k < len && is_digit(temp_str[k]); ++k) {
    count = count * 10 + (temp_str[k] - '0');
    if (count > 2147483647LL) refuse("Lexicon line %d: count too large.", line_number);
  }
  if (negative && count != 0) refuse("Lexicon line %d: negative count -%lld.", line_number, count);
  if (count > prev_len)
    refuse("Lexicon line %d: count %lld exceeds the previous word (%d bytes).", line_number, count,
           prev_len);
  const int n = static_cast<int>(count);
  if (j + n > kMaxWordLength) fail_dictionary("Lexicon string too long.");
  if (j + n == 0) refuse("Lexicon line %d: the line expands to an empty word.", line_number);
  std::memcpy(temp_str + j, prev_word + prev_len - n, static_cast<std::size_t>(n));
  temp_str[j + n] = 0;
  return j + n;
}

// Whether a complete, non-empty line follows (one that the limit keeps out).
bool LexiconReader::line_follows() {
  int bytes = 0;
  bool lastCr = false;
  for (int c = getc_unlocked(lex_file); c != EOF; c = getc_unlocked(lex_file)) {
    if (c == '\n') return bytes - (lastCr ? 1 : 0) > 0;
    ++bytes;
    lastCr = c == '\r';
  }
  return false;
}

std::FILE* open_dict(const std::string& path, const char* missing) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) fail_dictionary_file(missing, path, errno);
  if (std::setvbuf(f, nullptr, _IOFBF, kBufferSize) != 0) {
    std::fclose(f);
    fail_dictionary("Cannot set input buffer.");
  }
  return f;
}

std::int32_t sort_strings(const std::string& lexicon_path, const std::string& tmp_path,
                          const Reporter& reporter) {
  FilePtr lexicon(std::fopen(lexicon_path.c_str(), "rb"));
  if (!lexicon) fail_dictionary_file("Cannot open dictionary file.", lexicon_path, errno);
  FilePtr tmp_file(std::fopen(tmp_path.c_str(), "wb"));
  if (!tmp_file) fail_dictionary_file("Cannot create temporary file.", tmp_path, errno);

  // All words in one block; the views are sorted, the bytes never move once read.
  std::string arena;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> spans;
  LexiconReader reader(lexicon.get(), true, kCodeSpace);
  for (int len = reader.next_word(); len != 0; len = reader.next_word()) {
    spans.emplace_back(static_cast<std::uint32_t>(arena.size()), static_cast<std::uint16_t>(len));
    arena.append(reinterpret_cast<const char*>(reader.word()), static_cast<std::size_t>(len));
  }
  if (reader.lines_beyond_limit())
    reporter.warn("Lexicon lines after line %d lie beyond the code space and are ignored.\n",
                  kCodeSpace);

  std::vector<std::string_view> words;
  words.reserve(spans.size());
  for (const auto& [offset, len] : spans) words.emplace_back(arena.data() + offset, len);
  // string_view compares as unsigned bytes, a prefix first: the order of strcmp.
  std::sort(words.begin(), words.end());
  for (std::string_view w : words) {
    std::fwrite(w.data(), 1, w.size(), tmp_file.get());
    std::putc('\n', tmp_file.get());
  }
  int failure = std::fflush(tmp_file.get()) != 0 || std::ferror(tmp_file.get()) ? errno : 0;
  if (std::fclose(tmp_file.release()) != 0 && failure == 0) failure = errno;
  if (failure != 0) fail_dictionary_file("Cannot create temporary file.", tmp_path, failure);
  return static_cast<std::int32_t>(words.size());
}

}  // namespace zok::core
