// Turns a ranked word list into lexicon lines: a line borrows the ending it shares with the
// word above it (own part + count) whenever that makes the line shorter, and the list is
// checked against what a lexicon may hold before anything is written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zok::lexicon {

inline constexpr int kMaxWordBytes = 301;

// The line that stores word below previous (previous is empty for the first line).
std::string lexicon_line(std::string_view word, std::string_view previous);

// The word a line stands for below previous: own part + the last N bytes of previous.
std::string expand_lexicon_line(std::string_view line, std::string_view previous);

// Empty when the words can form a lexicon, else what is wrong with the first bad word:
// 1 to 301 bytes, no NUL, CR or LF, not ending in a digit, pairwise distinct, at most as
// many as the code space holds.
std::string lexicon_problem(const std::vector<std::string>& words);

// Writes one line per word, each ended by LF; returns the number of bytes written.
// Throws std::runtime_error when the words break a requirement or the write fails.
long write_lexicon(std::FILE* out, const std::vector<std::string>& words);

}  // namespace zok::lexicon
