// The loaded dictionary: the automaton with its perfect-hash counts and the codeword
// table, exactly as stored in the compiled file. Read-only once made, and cheap to copy:
// copies share the same storage, so a dictionary may be shared by threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zok::core {

// 32-bit transition word: label (bits 0-7), last (8), terminal (9), target (10-31).
inline constexpr std::uint32_t kLastBit = 1u << 8;
inline constexpr std::uint32_t kTerminalBit = 1u << 9;
inline constexpr int kTargetShift = 10;
// A target has the 22 bits above the flags: no automaton holds more records than they can
// number, whether built or loaded.
inline constexpr std::uint32_t kMaxAutSize = 1u << (32 - kTargetShift);
static_assert(kMaxAutSize == 1u << 22);
inline constexpr int kMaxWordLength = 301;  // bytes of the longest word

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

// A read-only array of the dictionary, over the bytes read from the compiled file or over
// arrays the dictionary owns. Compares equal to any range with the same elements.
template <class T>
class ArrayView : public std::span<const T> {
 public:
  using std::span<const T>::span;
  ArrayView() = default;
  ArrayView(std::span<const T> s) : std::span<const T>(s) {}

  template <class Range>
  friend bool operator==(const ArrayView& a, const Range& b) {
    return std::equal(a.begin(), a.end(), std::begin(b), std::end(b));
  }
};

// What validation found in an automaton, computed over states without enumerating words.
struct AutomatonSummary {
  std::uint32_t words = 0;       // D: words accepted from the start state
  std::uint64_t word_chars = 0;  // their lengths plus one each
  int depth = 0;                 // length of the longest word
};

struct Dictionary {
  ArrayView<fsa_record> fsa;  // record 0 leads to the start state
  // Entry h-1: t_code of hash number h. Empty in a decoding run's dictionary loaded under a
  // validation record: its word table is made from the codes as they are read.
  ArrayView<std::uint32_t> word_codes;
  std::int32_t n_strings = 0;  // codeword entries (lexicon lines)
  std::int32_t n_chars = 0;    // bytes of all words, one NUL each
  // Set by loading, which validates; empty for a dictionary nobody has validated.
  std::optional<AutomatonSummary> validated;
  // dictionary_fingerprint(), when loading has computed it (the validation records need it).
  std::optional<std::uint64_t> fingerprint;
  // Keeps fsa and word_codes alive: the bytes read from the file, or the arrays of a build.
  std::shared_ptr<const void> storage;

  std::uint32_t aut_size() const { return static_cast<std::uint32_t>(fsa.size()); }
};

// A dictionary over arrays made in memory (a build, or a test), not validated.
Dictionary dictionary_of_arrays(std::vector<fsa_record> fsa, std::vector<std::uint32_t> word_codes,
                                std::int32_t n_strings, std::int32_t n_chars);

// The fixed file names, in a directory that is the working directory for the program.
struct DictionaryPaths {
  std::string directory = ".";
  // A validated compiled file is recorded in the user's cache directory and validated
  // once (validation_stamp.h): for the command line, which runs once per file.
  bool stampValidation = false;
  std::string lexicon() const { return directory + "/zok_lz77.dic"; }
  std::string compiled() const { return directory + "/zok_lz77.mph"; }
  std::string temporary() const { return directory + "/zok_lz77.tmp"; }
};

}  // namespace zok::core
