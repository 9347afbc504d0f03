// Where a run finds its dictionary: the directory named by ZOK_DICT_DIR; else the working
// directory when it holds a dictionary file; else the installed data directory, found
// beside the program (so that a moved installation still works) or where it was installed.
#pragma once

#include <string>

#include "dictionary/dictionary.h"

namespace zok {

struct DictionaryPlace {
  DictionaryPaths paths;  // the directory taken
  bool found = false;     // false: no place holds zok_lz77.dic or zok_lz77.mph
  std::string looked;     // the places looked in, for a message when none holds one
};

DictionaryPlace find_dictionary();

}  // namespace zok
