// The name of a loaded dictionary: a 64-bit hash of its compiled bytes, so that a file made
// with one dictionary can be refused by a reader that holds another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dictionary/dictionary.h"

namespace zok::core {

// XXH64, seed 0, of the dictionary as the compiled file stores it: aut_size, the records,
// n_strings, n_chars and the codeword table, all little-endian, nothing after them.
std::uint64_t dictionary_fingerprint(const Dictionary& dictionary);

// The same, taken from the dictionary when its loading computed it.
inline std::uint64_t known_fingerprint(const Dictionary& dictionary) {
  return dictionary.fingerprint ? *dictionary.fingerprint : dictionary_fingerprint(dictionary);
}

// The same hash over bytes given piece by piece: the compiled file's, in file order, give
// its dictionary's fingerprint. A piece is hashed as soon as it is read, while it is still
// in the cache.
class FingerprintStream {
 public:
  FingerprintStream();
  ~FingerprintStream();
  void add(const void* bytes, std::size_t size);
  std::uint64_t digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zok::core
