#include "dictionary/perfect_hash.h"

#include <string>

#include "common/byte_tables.h"
#include "common/error.h"
#include "dictionary/code_numbering.h"
#include "dictionary/lexicon_reader.h"

namespace zok::core {

std::vector<fsa_record> restructure_fsa(std::span<const std::uint32_t> automat,
                                        std::uint32_t start_state) {
  std::vector<fsa_record> fsa(automat.size());
  for (std::size_t i = 0; i < automat.size(); ++i) fsa[i] = {automat[i], 0};
  if (!fsa.empty()) fsa[0].transition = (start_state << kTargetShift) | kLastBit;
  return fsa;
}

void make_mph(std::vector<fsa_record>& fsa) {
  if (fsa.empty()) return;
  fsa[0].count = 0;
  const std::size_t aut_size = fsa.size();
  // First pass: the running sum of terminal + size over each state, so that the last
  // record of a state holds the number of words accepted from it.
  std::uint32_t a = 0;
  for (std::size_t j = 1; j < aut_size; ++j) {
    std::size_t k = target(fsa[j].transition);
    while (!last(fsa[k].transition)) ++k;
    const std::uint32_t v = (terminal(fsa[j].transition) ? 1 : 0) + fsa[k].count + a;
    fsa[j].count = v;
    a = last(fsa[j].transition) ? 0 : v;
  }
  // Second pass: each record adds only what its predecessors in the state account for.
  for (std::size_t j = aut_size - 1; j >= 1; --j) {
    const std::uint32_t t = terminal(fsa[j].transition) ? 1 : 0;
    fsa[j].count = last(fsa[j - 1].transition) ? t : t + fsa[j - 1].count;
  }
}

std::uint32_t hash_number(const std::vector<fsa_record>& fsa, const std::uint8_t* word, int len) {
  const std::size_t aut_size = fsa.size();
  if (aut_size == 0) fail_dictionary("Error in automaton file.");
  std::size_t i = 0;
  std::uint32_t h = 0;
  for (int j = 0; j < len; ++j) {
    i = target(fsa[i].transition);
    if (i >= aut_size) fail_dictionary("Error in automaton file.");
    while (label(fsa[i].transition) != word[j]) {
      if (last(fsa[i].transition)) return 0;
      if (++i >= aut_size) fail_dictionary("Error in automaton file.");
    }
    h += fsa[i].count;
  }
  return len > 0 && terminal(fsa[i].transition) ? h : 0;
}

CodewordTable set_codes(std::FILE* lexicon, const std::vector<fsa_record>& fsa,
                        std::int32_t word_count) {
  CodewordTable table;
  table.word_codes.assign(static_cast<std::size_t>(word_count), 0);
  std::vector<int> line_of(table.word_codes.size(), 0);  // the line that holds the word
  CodeCounter counter;
  LexiconReader reader(lexicon, true, kCodeSpace);
  for (int len = reader.next_word(); len != 0; len = reader.next_word()) {
    const std::uint32_t h = hash_number(fsa, reader.word(), len);
    if (h != 0 && h <= table.word_codes.size()) {
      // A word has one code index; a second line would leave a code index without a word
      // below the word count, and a decoder would then refuse the last ones.
      if (line_of[h - 1] != 0)
        fail_dictionary("Lexicon line " + std::to_string(reader.line()) +
                        " repeats the word of line " + std::to_string(line_of[h - 1]) + ".");
      table.word_codes[h - 1] = pack_code(counter.current());
      line_of[h - 1] = reader.line();
    }
    counter.advance();
    ++table.n_strings;
  }
  return table;
}

CodewordTable set_codes(const std::string& lexicon_path, const std::vector<fsa_record>& fsa,
                        std::int32_t word_count) {
  std::FILE* lexicon = open_dict(lexicon_path, "Cannot open lexicon file.");
  try {
    CodewordTable table = set_codes(lexicon, fsa, word_count);
    std::fclose(lexicon);
    return table;
  } catch (...) {
    std::fclose(lexicon);
    throw;
  }
}

}  // namespace zok::core
