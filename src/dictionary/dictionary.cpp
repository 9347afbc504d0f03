#include "dictionary/dictionary.h"

namespace zok::core {

Dictionary dictionary_of_arrays(std::vector<fsa_record> fsa, std::vector<std::uint32_t> word_codes,
                                std::int32_t n_strings, std::int32_t n_chars) {
  struct Arrays {
    std::vector<fsa_record> fsa;
    std::vector<std::uint32_t> word_codes;
  };
  auto arrays = std::make_shared<const Arrays>(Arrays{std::move(fsa), std::move(word_codes)});
  Dictionary dictionary;
  // The views are taken after the move into shared storage, so they point at elements that stay
  // put.
  dictionary.fsa = ArrayView<fsa_record>(arrays->fsa);
  dictionary.word_codes = ArrayView<std::uint32_t>(arrays->word_codes);
  dictionary.n_strings = n_strings;
  dictionary.n_chars = n_chars;
  dictionary.storage = std::move(arrays);
  return dictionary;
}

}  // namespace zok::core
