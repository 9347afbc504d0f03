// Control bytes of the transformed body and the capitalisation classes of scanned words.
// The control bytes are reserved in every mode: as text they are escaped.
#pragma once

#include <cstdint>

namespace zok::core {

inline constexpr int CHAR_CRLF = 5;        // reader accepts it as CR LF; never written
inline constexpr int CHAR_NOSPACE = 6;     // next dictionary word has no space in front
inline constexpr int CHAR_ESCAPE = 7;      // the next byte stands for itself
inline constexpr int CHAR_FIRSTUPPER = 8;  // next word starts with a capital
inline constexpr int CHAR_UPPERWORD = 11;  // next word is all upper case
inline constexpr int CHAR_UPPEREND = 12;   // ends the upper case of CHAR_UPPERWORD

inline constexpr int kControlBytes[] = {CHAR_CRLF,       CHAR_NOSPACE,   CHAR_ESCAPE,
                                        CHAR_FIRSTUPPER, CHAR_UPPERWORD, CHAR_UPPEREND};

// The control bytes fill 5..12 but for tab and LF, which the fast paths test as a range
// with two holes.
inline constexpr int kFirstControlByte = 5;
inline constexpr int kLastControlByte = 12;
constexpr bool is_control_byte(int c) {
  return c >= kFirstControlByte && c <= kLastControlByte && c != '\t' && c != '\n';
}

namespace detail {
constexpr bool control_range_matches_list() {
  for (int c = 0; c < 256; ++c) {
    bool listed = false;
    for (int control : kControlBytes) listed = listed || c == control;
    if (listed != is_control_byte(c)) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::control_range_matches_list());

enum EWordType : int { LOWERWORD = 0, FIRSTUPPER = 1, UPPERWORD = 2 };

}  // namespace zok::core
