// Where a dictionary is found when none is named: the directory named by ZOK_DICT_DIR;
// else the working directory when the caller counts it and it holds a dictionary file;
// else the installed data directory, found beside the program (so that a moved
// installation still works) or beside the shared library, else where it was configured.
// The command line and the library search alike.
#pragma once

#include <string>

#include "dictionary/dictionary.h"

namespace zok::core {

struct DictionaryPlace {
  DictionaryPaths paths;  // the directory taken
  bool found = false;     // false: no place holds zok_lz77.dic or zok_lz77.mph
  std::string looked;     // the places looked in, for a message when none holds one
};

enum class WorkingDirectory { Searched, Skipped };

DictionaryPlace find_dictionary(WorkingDirectory workingDirectory = WorkingDirectory::Searched);

// The data directory the dictionary is installed in: for the shared library, <prefix>/share/zok
// beside the <prefix>/lib it was loaded from, so that a prefix installed elsewhere than
// configured, or moved, is found; for the static library, which cannot know where it was
// installed, the directory configured at build time.
std::string installed_dictionary_directory();

}  // namespace zok::core
