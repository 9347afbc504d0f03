// The decoder's word table: every dictionary word once, found by its code index.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dictionary/dictionary.h"

namespace zok {

class WordTable {
 public:
  WordTable() = default;
  // Enumerates the automaton in its saved order; a damaged automaton is refused with
  // "Error in automat file.".
  explicit WordTable(const Dictionary& dictionary);

  // Number of words in the table.
  std::int32_t n_strings() const { return wordCount; }
  // The word of a code index; an empty view when no word holds that index.
  std::string_view word(std::int64_t index) const {
    if (index < 0 || index >= static_cast<std::int64_t>(code_pos.size())) return {};
    const std::int32_t pos = code_pos[static_cast<std::size_t>(index)];
    if (pos < 0) return {};
    return std::string_view(dict_mem.data() + pos, code_len[static_cast<std::size_t>(index)]);
  }

 private:
  void add_word(const Dictionary& dictionary, const char* word, int len);

  std::vector<char> dict_mem;           // the words in automaton order, NUL after each
  std::vector<std::int32_t> code_pos;   // code index -> offset in dict_mem, -1 if none
  std::vector<std::uint16_t> code_len;  // code index -> word length
  std::int32_t wordCount = 0;
};

}  // namespace zok
