// ASCII letter classes, as the scanner and the output stage both see them.
#pragma once

namespace zok::core {

constexpr bool is_lower(int c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool is_upper(int c) {
  return c >= 'A' && c <= 'Z';
}
// 'A'..'Z' or 'a'..'z': setting bit 5 folds the capitals onto the small letters.
constexpr bool is_ascii_letter(int c) {
  return static_cast<unsigned>((c | 32) - 'a') < 26u;
}

}  // namespace zok::core
