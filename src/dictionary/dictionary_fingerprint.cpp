#include "dictionary/dictionary_fingerprint.h"

// Inlined, xxhash needs no library at run time. g++ 12 misreads the bounds of its small
// updates once inlined.
#define XXH_INLINE_ALL
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <xxhash.h>
#pragma GCC diagnostic pop

namespace zok::core {

struct FingerprintStream::State {
  XXH64_state_t xxh;
};

FingerprintStream::FingerprintStream() : state_(std::make_unique<State>()) {
  XXH64_reset(&state_->xxh, 0);
}
FingerprintStream::~FingerprintStream() = default;

void FingerprintStream::add(const void* bytes, std::size_t size) {
  // Hashed in a copy that the bytes cannot overlap, so that the rounds stay in registers
  // instead of being stored after every 32 bytes.
  XXH64_state_t local = state_->xxh;
  XXH64_update(&local, bytes, size);
  state_->xxh = local;
}

std::uint64_t FingerprintStream::digest() const {
  return XXH64_digest(&state_->xxh);
}

namespace {

// The compiled file's numbers are little-endian, as is every host the dictionary loads on
// (its records are used in place).
void add_u32(FingerprintStream& stream, std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  stream.add(bytes, sizeof bytes);
}

}  // namespace

std::uint64_t dictionary_fingerprint(const Dictionary& dictionary) {
  FingerprintStream stream;
  add_u32(stream, dictionary.aut_size());
  stream.add(dictionary.fsa.data(), dictionary.fsa.size_bytes());
  add_u32(stream, static_cast<std::uint32_t>(dictionary.n_strings));
  add_u32(stream, static_cast<std::uint32_t>(dictionary.n_chars));
  stream.add(dictionary.word_codes.data(), dictionary.word_codes.size_bytes());
  return stream.digest();
}

}  // namespace zok::core
