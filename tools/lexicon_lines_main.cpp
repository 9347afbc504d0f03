// lexicon-lines: reads words, one per line and in lexicon order, on standard input and
// writes them as lexicon lines on standard output, each borrowing the ending it shares
// with the word above where that is shorter. The scripts that make fixture lexicons from
// ready word lists use it, so that the line rule lives in lexicon_lines.cpp alone.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lexicon_lines.h"

int main(int argc, char**) {
  if (argc != 1) {
    std::fputs("usage: lexicon-lines <words >lexicon\n", stderr);
    return 2;
  }
  std::vector<std::string> words;
  for (std::string line; std::getline(std::cin, line);) words.push_back(line);
  try {
    zok::lexicon::write_lexicon(stdout, words);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lexicon-lines: %s\n", e.what());
    return 1;
  }
  return 0;
}
