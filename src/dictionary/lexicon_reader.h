// Reading the plain lexicon: one word per line, compressed lines expanded against the word
// above, malformed lines refused by line number; and the sorting pass that writes the
// words in byte order to the temporary file the automaton is built from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/reporter.h"
#include "dictionary/dictionary.h"

namespace zok::core {

class LexiconReader {
 public:
  // expand: lines are lexicon lines (compressed lines expanded); otherwise each line is
  // taken as it stands (the temporary file). At most max_lines lines are read.
  LexiconReader(std::FILE* lex_file, bool expand, int max_lines);

  // Reads the next word into word(); returns its length, 0 at the end of the lexicon (end
  // of file, an empty line, or max_lines reached).
  int next_word();

  const std::uint8_t* word() const { return temp_str; }
  // 1-based number of the line last read.
  int line() const { return line_number; }
  // True when the reader stopped at max_lines with a further line in the file.
  bool lines_beyond_limit() const { return beyondLimit; }

 private:
  int read_string();
  int decompress_word(int len);
  bool line_follows();

  std::FILE* lex_file;
  bool expand;
  int max_lines;
  int line_number = 0;
  bool beyondLimit = false;
  bool ended = false;
  std::uint8_t temp_str[kMaxWordLength + 1];
  std::uint8_t prev_word[kMaxWordLength + 1];
  int prev_len = 0;
};

// The sorting pass: reads the lexicon, sorts its words in byte order and writes them to
// tmp_path, one per line. Warns once when the lexicon holds more lines than the code space.
// Returns the number of words (n_strings).
std::int32_t sort_strings(const std::string& lexicon_path, const std::string& tmp_path,
                          const Reporter& reporter);

// Opens a file of the build for reading with an 8,192-byte buffer; `missing` is the
// message when it cannot be opened.
std::FILE* open_dict(const std::string& path, const char* missing);

}  // namespace zok::core
