// The loaded dictionary: the automaton with its perfect-hash counts and the codeword
// table, exactly as stored in the compiled file. Shared read-only by a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zok {

// 32-bit transition word: label (bits 0-7), last (8), terminal (9), target (10-31).
inline constexpr std::uint32_t kLastBit = 1u << 8;
inline constexpr std::uint32_t kTerminalBit = 1u << 9;
inline constexpr int kTargetShift = 10;
inline constexpr std::uint32_t kMaxAutSize = 1u << 22;  // records a compiled file may hold

inline int label(std::uint32_t t) {
  return static_cast<int>(t & 0xFF);
}
inline bool last(std::uint32_t t) {
  return (t & kLastBit) != 0;
}
inline bool terminal(std::uint32_t t) {
  return (t & kTerminalBit) != 0;
}
inline std::uint32_t target(std::uint32_t t) {
  return t >> kTargetShift;
}

// One automaton record as stored: the transition word and the amount it adds to a
// word's hash number. On-disk layout equals in-memory layout (little-endian host).
struct fsa_record {
  std::uint32_t transition;
  std::uint32_t count;
};
static_assert(sizeof(fsa_record) == 8);

struct Dictionary {
  std::vector<fsa_record> fsa;            // record 0 leads to the start state
  std::vector<std::uint32_t> word_codes;  // entry h-1: t_code of hash number h
  std::int32_t n_strings = 0;             // codeword entries (lexicon lines)
  std::int32_t n_chars = 0;               // bytes of all words, one NUL each

  std::uint32_t aut_size() const { return static_cast<std::uint32_t>(fsa.size()); }
};

// The fixed file names, in a directory that is the working directory for the program.
struct DictionaryPaths {
  std::string directory = ".";
  std::string lexicon() const { return directory + "/zok_lz77.dic"; }
  std::string compiled() const { return directory + "/zok_lz77.mph"; }
  std::string temporary() const { return directory + "/zok_lz77.tmp"; }
};

}  // namespace zok
