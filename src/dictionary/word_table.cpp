#include "dictionary/word_table.h"

#include <algorithm>

#include "common/error.h"
#include "dictionary/code_numbering.h"

namespace zok {
namespace {

constexpr int kMaxWordLength = 301;

[[noreturn]] void bad_automaton() {
  fail_dictionary("Error in automat file.");
}

}  // namespace

// Depth first in record order, a word before the words that extend it: the k-th word met
// has hash number k + 1. The walk keeps its own bounds, whatever the file claims.
WordTable::WordTable(const Dictionary& dictionary) {
  const std::vector<fsa_record>& fsa = dictionary.fsa;
  const std::uint32_t aut_size = dictionary.aut_size();
  if (aut_size == 0) bad_automaton();
  const std::size_t codes = static_cast<std::size_t>(std::max(dictionary.n_strings, 0));
  code_pos.assign(codes, -1);
  code_len.assign(codes, 0);
  // Sized by the words really met, not by the file's n_chars: a repeated lexicon line
  // makes n_chars claim more than the table holds, and a hostile file could claim far more.

  const std::uint32_t start_state = target(fsa[0].transition);
  if (start_state == 0) return;
  if (start_state >= aut_size) bad_automaton();

  char temp_str[kMaxWordLength];
  std::uint32_t pos[kMaxWordLength];  // the record in use at each depth
  int depth = 0;
  pos[0] = start_state;
  for (;;) {
    const std::uint32_t t = fsa[pos[depth]].transition;
    temp_str[depth] = static_cast<char>(label(t));
    if (terminal(t)) add_word(dictionary, temp_str, depth + 1);
    const std::uint32_t to = target(t);
    if (to != 0) {
      if (to >= aut_size || depth + 1 >= kMaxWordLength) bad_automaton();
      pos[++depth] = to;
      continue;
    }
    while (last(fsa[pos[depth]].transition)) {
      if (depth == 0) return;
      --depth;
    }
    if (++pos[depth] >= aut_size) bad_automaton();
  }
}

void WordTable::add_word(const Dictionary& dictionary, const char* word, int len) {
  const std::size_t hash = static_cast<std::size_t>(wordCount);
  if (hash >= dictionary.word_codes.size()) bad_automaton();
  const t_code code = unpack_code(dictionary.word_codes[hash]);
  const int index = code_index_from_bytes(code.bytes);
  if (index < 0 || static_cast<std::size_t>(index) >= code_pos.size()) bad_automaton();
  code_pos[static_cast<std::size_t>(index)] = static_cast<std::int32_t>(dict_mem.size());
  code_len[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(len);
  dict_mem.insert(dict_mem.end(), word, word + len);
  dict_mem.push_back('\0');
  ++wordCount;
}

}  // namespace zok
