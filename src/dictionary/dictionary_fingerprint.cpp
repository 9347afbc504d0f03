#include "dictionary/dictionary_fingerprint.h"

// Inlined, xxhash needs no library at run time. g++ 12 misreads the bounds of its small
// updates once inlined.
#define XXH_INLINE_ALL
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <xxhash.h>
#pragma GCC diagnostic pop

#include <memory>
#include <new>

namespace zok::core {
namespace {

// The compiled file's numbers are little-endian, as is every host the dictionary loads on
// (its records are used in place).
void hash_u32(XXH64_state_t* state, std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  XXH64_update(state, bytes, sizeof bytes);
}

}  // namespace

std::uint64_t dictionary_fingerprint(const Dictionary& dictionary) {
  const std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> state(XXH64_createState(),
                                                                         XXH64_freeState);
  if (!state) throw std::bad_alloc();
  XXH64_reset(state.get(), 0);
  hash_u32(state.get(), dictionary.aut_size());
  XXH64_update(state.get(), dictionary.fsa.data(), dictionary.fsa.size_bytes());
  hash_u32(state.get(), static_cast<std::uint32_t>(dictionary.n_strings));
  hash_u32(state.get(), static_cast<std::uint32_t>(dictionary.n_chars));
  XXH64_update(state.get(), dictionary.word_codes.data(), dictionary.word_codes.size_bytes());
  return XXH64_digest(state.get());
}

}  // namespace zok::core
