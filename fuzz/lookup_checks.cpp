#include "lookup_checks.h"

#include <cstring>

namespace zok::core {

int check_string_shorter(WordLookup& lookup, const std::uint8_t* word, t_code& code, int len) {
  if (len <= 0) return 0;
  // find_padded reads kReadAhead bytes; a longer word is read only up to its length.
  std::uint8_t padded[WordLookup::kReadAhead] = {};
  if (len <= WordLookup::kReadAhead) {
    std::memcpy(padded, word, static_cast<std::size_t>(len));
    word = padded;
  }
  const WordLookup::Found found = lookup.find_padded(word, len);
  if (found.length != 0) code = unpack_code(found.code);
  return found.length;
}

int check_string_exact(WordLookup& lookup, const std::uint8_t* word, t_code& code, int len) {
  // A local code keeps the caller's untouched on a partial match: if only 3 of 5 bytes match, the
  // result is 0.
  t_code beginning;
  const int n = check_string_shorter(lookup, word, beginning, len);
  if (n != len || n == 0) return 0;
  code = beginning;
  return n;
}

int check_string(WordLookup& lookup, const std::uint8_t* word, t_code& code, int len,
                 bool tryShorter) {
  return tryShorter ? check_string_shorter(lookup, word, code, len)
                    : check_string_exact(lookup, word, code, len);
}

}  // namespace zok::core
