// Micro-benchmarks of the inverse transform: the token decoder on a file in memory in each
// mode, the word cache, and what a run does before its first byte (loading the compiled
// dictionary, validating it, making the word table). The text is the first 16 MiB of
// ZOK_BENCH_TEXT when that names a file, else of corpus/speed.txt (bench/speed makes it),
// else the dictionary's words.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/options.h"
#include "common/reporter.h"
#include "container/container.h"
#include "decoder/decoder.h"
#include "dictionary/dictionary_validation.h"
#include "dictionary/load_or_build.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "encoder/encoder.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTextSize = 16 << 20;

// Without a text file: every dictionary word in code index order, so each kind of
// codeword, with a capital now and then and a line end after every tenth word.
std::string words_text(const zok::core::WordTable& table) {
  std::string text;
  for (std::int64_t index = 0; text.size() < kTextSize; index = (index + 1) % table.codes()) {
    std::string word = table.word(index);
    if (word.empty()) continue;
    if (index % 7 == 0) word[0] = static_cast<char>(word[0] - 32);
    text += word;
    text += index % 10 == 9 ? '\n' : ' ';
  }
  return text;
}

std::string file_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.size() > kTextSize) text.resize(kTextSize);
  return text;
}

struct Fixture {
  fs::path dir;
  zok::core::DictionaryPaths paths;
  zok::core::Dictionary dictionary;
  std::optional<zok::core::WordTable> table;
  std::string text;

  Fixture() {
    dir = fs::temp_directory_path() / ("zok_decoder_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(ZOK_BENCH_LEXICON, dir / "zok_lz77.dic", fs::copy_options::overwrite_existing);
    paths.directory = dir.string();
    dictionary = zok::core::load_or_build(paths, zok::core::Reporter::silent());
    table.emplace(dictionary);
    const char* path = std::getenv("ZOK_BENCH_TEXT");
    const fs::path standard = fs::path(ZOK_SOURCE_DIR) / "corpus/speed.txt";
    if (path != nullptr && *path != '\0') {
      text = file_text(path);
    } else if (fs::exists(standard)) {
      text = file_text(standard.c_str());
    } else {
      text = words_text(*table);
    }
  }
  ~Fixture() { fs::remove_all(dir); }

  std::string encoded(const zok::core::Options& options) const {
    zok::core::WordLookup lookup(dictionary);
    zok::core::MemorySource in(text.data(), text.size());
    std::string out;
    zok::core::StringSink sink(out);
    zok::core::encode(in, sink, options, options.useDictionary ? &lookup : nullptr,
                      zok::core::Reporter::silent());
    sink.flush();
    return out;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

zok::core::Options options_of(bool dictionary, bool eol) {
  zok::core::Options o;
  o.useDictionary = dictionary;
  o.useEOLcoding = eol;
  return o;
}

// The whole inverse transform from memory to a sink that drops the bytes: tokens, words,
// EOL decisions and the output stage, without file I/O.
void BM_DecodeTokens(benchmark::State& state, bool dictionary, bool eol) {
  Fixture& fx = fixture();
  const std::string file = fx.encoded(options_of(dictionary, eol));
  const zok::core::Options options = options_of(dictionary, eol);
  for (auto _ : state) {
    zok::core::MemorySource in(file.data(), file.size());
    zok::core::DiscardSink out;
    zok::core::decode(in, out, options, dictionary ? &*fx.table : nullptr,
                      zok::core::Reporter::silent());
    benchmark::DoNotOptimize(out.written());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fx.text.size()));
}
BENCHMARK_CAPTURE(BM_DecodeTokens, default, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeTokens, e, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeTokens, d, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeTokens, d_e, false, false)->Unit(benchmark::kMillisecond);

// Code index to word through a fresh cache, in the order a text uses them: what a run
// pays for the words it spells once and finds again.
void BM_WordCache(benchmark::State& state) {
  Fixture& fx = fixture();
  // Three lookups in four among the 400 most frequent words, the rest spread over all.
  std::vector<std::int64_t> indexes(1 << 20);
  std::uint64_t x = 1;
  for (auto& index : indexes) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint64_t r = x >> 33;
    index = static_cast<std::int64_t>((r & 3) != 0 ? r % 400 : r % fx.table->codes());
  }
  for (auto _ : state) {
    zok::core::WordCache cache(*fx.table);
    std::uint64_t bytes = 0;
    for (std::int64_t index : indexes) bytes += cache.find(index).length;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * indexes.size()));
}
BENCHMARK(BM_WordCache)->Unit(benchmark::kMillisecond);

// Before the first byte: mapping and validating the compiled file, then the word table.
void BM_LoadDictionary(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(zok::core::load_or_build(fx.paths, zok::core::Reporter::silent()));
}
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMicrosecond);

void BM_Validate(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(zok::core::validate_dictionary(fx.dictionary));
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMicrosecond);

void BM_WordTable(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) {
    const zok::core::WordTable table(fx.dictionary);
    benchmark::DoNotOptimize(table.n_strings());
  }
}
BENCHMARK(BM_WordTable)->Unit(benchmark::kMicrosecond);

void BM_LoadDictionaryAndWordTable(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) {
    const zok::core::Dictionary dictionary =
        zok::core::load_or_build(fx.paths, zok::core::Reporter::silent());
    const zok::core::WordTable table(dictionary);
    benchmark::DoNotOptimize(table.n_strings());
  }
}
BENCHMARK(BM_LoadDictionaryAndWordTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
