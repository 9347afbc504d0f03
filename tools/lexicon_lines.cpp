#include "lexicon_lines.h"

#include <charconv>
#include <stdexcept>
#include <unordered_set>

#include "common/byte_tables.h"

namespace zok::lexicon {

namespace {

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

int decimal_digits(std::size_t n) {
  int digits = 1;
  while (n >= 10) n /= 10, ++digits;
  return digits;
}

std::size_t common_suffix(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}

// A reader takes the own part up to the first byte of '9' or less, so only bytes above
// '9' may stand in front of the count.
bool can_be_own_part(std::string_view own) {
  for (unsigned char c : own)
    if (c <= '9') return false;
  return true;
}

}  // namespace

std::string lexicon_line(std::string_view word, std::string_view previous) {
  std::size_t shared = common_suffix(word, previous);
  // Borrowing n bytes costs the digits of n: worth it from two bytes on.
  while (shared >= 2) {
    // With "nation" below "station", shared is 5 and own is "n", so the line becomes "n5".
    const std::string_view own = word.substr(0, word.size() - shared);
    if (own.size() + decimal_digits(shared) >= word.size()) break;
    if (can_be_own_part(own)) return std::string(own) + std::to_string(shared);
    --shared;
  }
  return std::string(word);
}

std::string expand_lexicon_line(std::string_view line, std::string_view previous) {
  // A line that does not end in a digit is a complete word, even if it holds a digit or a hyphen
  // further in.
  if (line.empty() || !is_digit(static_cast<unsigned char>(line.back()))) return std::string(line);
  // The scan needs no bounds check, because the last byte is a digit and stops it.
  std::size_t j = 0;
  while (static_cast<unsigned char>(line[j]) > '9') ++j;
  long n = 0;  // a count that is not a plain number borrows nothing
  // from_chars leaves n at 0 when no number starts at j or when the number overflows a long.
  std::from_chars(line.data() + j, line.data() + line.size(), n);
  // The own part may be empty: "5" below "station" stands for "ation".
  std::string word(line.substr(0, j));
  if (n > 0 && static_cast<std::size_t>(n) <= previous.size())
    word.append(previous.substr(previous.size() - static_cast<std::size_t>(n)));
  return word;
}

std::string lexicon_problem(const std::vector<std::string>& words) {
  if (words.size() > static_cast<std::size_t>(core::kCodeSpace))
    return "more than " + std::to_string(core::kCodeSpace) + " words";
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const std::string which = "word " + std::to_string(i + 1) + " ";
    if (w.empty() || w.size() > static_cast<std::size_t>(kMaxWordBytes))
      return which + "must have 1 to 301 bytes";
    if (w.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
      return which + "holds a NUL, CR or LF byte";
    if (is_digit(static_cast<unsigned char>(w.back()))) return which + "ends in a digit";
    if (!seen.insert(w).second) return which + "'" + w + "' occurs twice";
  }
  return {};
}

long write_lexicon(std::FILE* out, const std::vector<std::string>& words) {
  if (const std::string problem = lexicon_problem(words); !problem.empty())
    throw std::runtime_error("cannot write the lexicon: " + problem);
  long written = 0;
  std::string_view previous;
  for (const std::string& word : words) {
    const std::string line = lexicon_line(word, previous) + '\n';
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
      throw std::runtime_error("cannot write the lexicon");
    written += static_cast<long>(line.size());
    previous = word;
  }
  // Flushing brings buffered write errors out here. The caller still has to close out.
  if (std::fflush(out) != 0) throw std::runtime_error("cannot write the lexicon");
  return written;
}

}  // namespace zok::lexicon
