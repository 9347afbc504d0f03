// Many files on N threads with one dictionary: the dictionary, found as zok finds it
// (ZOK_DICT_DIR, the working directory, then the installed one), is loaded once and shared
// by every thread; each thread takes the next file, encodes it in
// memory, and later decodes it, and every file is checked against its text. Prints the
// throughput of each phase.
//
//   zok-threads N FILE...
#include <zok/zok.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"

namespace {

// Runs job(i) for every i below count on `threads` threads, each taking the next i; returns
// the wall seconds. The first exception of a job is rethrown here.
double run_on_threads(int threads, std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic_flag failed;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      try {
        for (std::size_t i = next++; i < count; i = next++) job(i);
      } catch (...) {
        if (!failed.test_and_set()) failure = std::current_exception();
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* phase, std::size_t files, std::size_t bytes, int threads, double seconds) {
  std::printf("%s: %zu files, %.1f MB in %.3f s on %d threads: %.1f MB/s\n", phase, files,
              bytes / 1e6, seconds, threads, bytes / 1e6 / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc >= 3 ? std::atoi(argv[1]) : 0;
  if (threads < 1) {
    std::fprintf(stderr, "usage: zok-threads N FILE...\n");
    return 2;
  }
  try {
    std::vector<std::string> texts;
    std::size_t total = 0;
    for (int i = 2; i < argc; ++i) {
      texts.push_back(read_file(argv[i]));
      total += texts.back().size();
    }
    const zok::Dictionary dictionary =
        zok::Dictionary::from_search_path(zok::Dictionary::Search::WorkingDirectoryFirst);

    zok::EncodeOptions options;
    options.dictionary = &dictionary;
    std::vector<std::string> packed(texts.size());
    const double encodeSeconds = run_on_threads(
        threads, texts.size(), [&](std::size_t i) { packed[i] = zok::encode(texts[i], options); });

    zok::DecodeOptions back;
    back.dictionary = &dictionary;
    std::vector<std::string> restored(texts.size());
    const double decodeSeconds = run_on_threads(
        threads, texts.size(), [&](std::size_t i) { restored[i] = zok::decode(packed[i], back); });

    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (restored[i] != texts[i]) {
        std::fprintf(stderr, "zok-threads: %s came back changed\n", argv[i + 2]);
        return 1;
      }
    }
    report("encode", texts.size(), total, threads, encodeSeconds);
    report("decode", texts.size(), total, threads, decodeSeconds);
    return 0;
  } catch (const zok::Error& e) {
    std::fprintf(stderr, "zok-threads: %s (code %d)\n", e.what(), static_cast<int>(e.code()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zok-threads: %s\n", e.what());
  }
  return 1;
}
