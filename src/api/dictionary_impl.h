// What a public Dictionary holds: the loaded dictionary, immutable, and the decoder's word
// table, built once on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "api/boundary.h"
#include "dictionary/compiled_dictionary.h"
#include "dictionary/dictionary.h"
#include "dictionary/dictionary_fingerprint.h"
#include "dictionary/dictionary_places.h"
#include "dictionary/load_or_build.h"
#include "dictionary/word_table.h"

namespace zok {
inline namespace v1 {

struct Dictionary::Impl {
  explicit Impl(core::Dictionary loaded) : dictionary(std::move(loaded)) {}

  // Safe from any number of threads at once: the first caller builds the table, the
  // others wait for it.
  const core::WordTable& words() const {
    std::call_once(tableBuilt_,
                   [this] { table_ = std::make_unique<const core::WordTable>(dictionary); });
    return *table_;
  }

  // Computed once, on first use, as the word table.
  std::uint64_t fingerprint() const {
    std::call_once(fingerprinted_, [this] { fingerprint_ = known_fingerprint(dictionary); });
    return fingerprint_;
  }

  const core::Dictionary dictionary;

 private:
  mutable std::once_flag tableBuilt_;
  mutable std::unique_ptr<const core::WordTable> table_;
  mutable std::once_flag fingerprinted_;
  mutable std::uint64_t fingerprint_ = 0;
};

struct detail::DictionaryAccess {
  static const Dictionary::Impl& impl(const Dictionary& dictionary) { return *dictionary.impl_; }
  // Loads the dictionary of paths as the command line does, progress lines included.
  static Dictionary load(const core::DictionaryPaths& paths, const ProgressFn& progress) {
    return Dictionary(std::make_shared<const Dictionary::Impl>(
        core::load_or_build(paths, detail::progress_reporter(progress))));
  }
  // Loads the compiled file at path, under any name, without looking for a lexicon.
  static Dictionary load_file(const std::string& path) {
    return Dictionary(std::make_shared<const Dictionary::Impl>(core::load_compiled_file(path)));
  }
};

}  // namespace v1
}  // namespace zok
