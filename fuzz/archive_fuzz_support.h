// What the archive fuzz targets and their seed writer share: the test lexicon as the public
// library loads it, inputs read a few bytes at a time, and pools of threads kept for the process.
#pragma once

#include <zok/zok.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/member_reader.h"
#include "common/worker_pool.h"

namespace zok::fuzzing {

// Compiled once per process.
inline const zok::Dictionary& archive_dictionary() {
  static const zok::Dictionary loaded = [] {
    std::ifstream in(ZOK_FUZZ_LEXICON, std::ios::binary);
    const std::string lexicon((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    return zok::Dictionary::from_lexicon(lexicon);
  }();
  return loaded;
}

// A pool of threads (2 to 8) kept for the process, none for 1: threads started for every
// input would cost more than the archives.
inline zok::core::WorkerPool* shared_pool(int threads) {
  static std::unique_ptr<zok::core::WorkerPool> pools[9];
  if (threads < 2 || threads > 8) return nullptr;
  if (!pools[threads]) pools[threads] = std::make_unique<zok::core::WorkerPool>(threads);
  return pools[threads].get();
}

// The bytes of input, at most most at a time, so that reads end anywhere.
inline zok::archiving::Reader reader_of(const std::string& input, std::size_t most) {
  return [&input, most, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
    const std::size_t n = std::min({capacity, input.size() - at, most});
    input.copy(buffer, n, at);
    at += n;
    return n;
  };
}

// What restore_stream writes of archive before it returns or refuses, in its pieces, and
// the refusal.
struct StreamRestore {
  std::string out;
  std::vector<std::string> pieces;
  bool refused = false;
  zok::ErrorCode code{};
  std::string message;
};

// On the shared pool of threads.
inline StreamRestore restore_in_pieces(const std::string& archive, int threads) {
  zok::archiving::RestoreSettings settings;
  settings.threads = threads;
  StreamRestore result;
  try {
    zok::archiving::restore_stream(
        reader_of(archive, 4099), archive_dictionary, settings,
        [&](std::string_view part) {
          result.out.append(part);
          result.pieces.emplace_back(part);
        },
        shared_pool(threads));
  } catch (const zok::archiving::Refusal& e) {
    result.refused = true;
    result.code = e.code();
    result.message = e.what();
  }
  return result;
}

}  // namespace zok::fuzzing
