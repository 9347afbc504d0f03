// Control bytes of the transformed body and the capitalisation classes of scanned words.
#pragma once

#include <cstdint>

namespace zok {

inline constexpr int CHAR_CRLF = 5;        // reader accepts it as CR LF; never written
inline constexpr int CHAR_NOSPACE = 6;     // next dictionary word has no space in front
inline constexpr int CHAR_ESCAPE = 7;      // the next byte stands for itself
inline constexpr int CHAR_FIRSTUPPER = 8;  // next word starts with a capital
inline constexpr int CHAR_UPPERWORD = 11;  // next word is all upper case
inline constexpr int CHAR_UPPEREND = 12;   // ends the upper case of CHAR_UPPERWORD

enum EWordType : int { LOWERWORD = 0, FIRSTUPPER = 1, UPPERWORD = 2 };

}  // namespace zok
