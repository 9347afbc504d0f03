// Micro-benchmarks of the inverse transform: the token decoder on a file in memory in each
// mode, the word cache, and what a run does before its first byte (loading the compiled
// dictionary, validating it, making the word table). The text is ZOK_BENCH_TEXT when that
// names a file (its first 16 MiB), else text made of lexicon words.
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
#include "decoder/decoder.h"
#include "dictionary/compiled_dictionary.h"
#include "dictionary/dictionary_validation.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "driver/container.h"
#include "encoder/encoder.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTextSize = 16 << 20;

// A fixed pseudo-random sequence, the same on every run.
struct Lcg {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// Lexicon words, frequent ones more often, some capitalised, some followed by letters
// that are no word, with punctuation, runs of spaces and lines of about 70 characters.
std::string generated_text(const zok::WordTable& table) {
  Lcg rng;
  std::string text;
  std::size_t lineStart = 0;
  while (text.size() < kTextSize) {
    const std::uint32_t r = rng.next();
    std::uint32_t index = r % static_cast<std::uint32_t>(table.codes());
    if (r & 0x300) index %= 400;  // three words in four from the 400 most frequent
    std::string word = table.word(index);
    if (word.empty()) continue;
    if ((r >> 12) % 16 == 0) word[0] = static_cast<char>(word[0] - 32);
    if ((r >> 16) % 32 == 0) word += "xq";
    text += word;
    const std::uint32_t p = (r >> 20) % 32;
    if (p == 0) text += '.';
    if (p == 1) text += ',';
    if (text.size() - lineStart > 70) {
      text += '\n';
      lineStart = text.size();
      if (p < 8) text += "    ";
    } else {
      text += ' ';
    }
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
  zok::DictionaryPaths paths;
  zok::Dictionary dictionary;
  std::optional<zok::WordTable> table;
  std::string text;

  Fixture() {
    dir = fs::temp_directory_path() / ("zok_decoder_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(ZOK_BENCH_LEXICON, dir / "zok_lz77.dic", fs::copy_options::overwrite_existing);
    paths.directory = dir.string();
    dictionary = zok::load_fsa(paths, zok::Reporter::silent());
    table.emplace(dictionary);
    const char* path = std::getenv("ZOK_BENCH_TEXT");
    text = path != nullptr && *path != '\0' ? file_text(path) : generated_text(*table);
  }
  ~Fixture() { fs::remove_all(dir); }

  std::string encoded(const zok::Options& options) const {
    zok::WordLookup lookup(dictionary);
    zok::MemorySource in(text.data(), text.size());
    std::string out;
    zok::StringSink sink(out);
    zok::encode(in, sink, options, options.useDictionary ? &lookup : nullptr,
                zok::Reporter::silent());
    sink.flush();
    return out;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

zok::Options options_of(bool dictionary, bool eol) {
  zok::Options o;
  o.useDictionary = dictionary;
  o.useEOLcoding = eol;
  return o;
}

// The whole inverse transform from memory to a sink that drops the bytes: tokens, words,
// EOL decisions and the output stage, without file I/O.
void BM_DecodeTokens(benchmark::State& state, bool dictionary, bool eol) {
  Fixture& fx = fixture();
  const std::string file = fx.encoded(options_of(dictionary, eol));
  const zok::Options options = options_of(dictionary, eol);
  for (auto _ : state) {
    zok::MemorySource in(file.data(), file.size());
    zok::DiscardSink out;
    zok::decode(in, out, options, dictionary ? &*fx.table : nullptr, zok::Reporter::silent());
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
  Lcg rng;
  std::vector<std::int64_t> indexes(1 << 20);
  for (auto& index : indexes) {
    const std::uint32_t r = rng.next();
    index = (r & 0x300) ? r % 400 : r % static_cast<std::uint32_t>(fx.table->codes());
  }
  for (auto _ : state) {
    zok::WordCache cache(*fx.table);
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
  for (auto _ : state) benchmark::DoNotOptimize(zok::load_fsa(fx.paths, zok::Reporter::silent()));
}
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMicrosecond);

void BM_Validate(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(zok::validate_dictionary(fx.dictionary));
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMicrosecond);

void BM_WordTable(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) {
    const zok::WordTable table(fx.dictionary);
    benchmark::DoNotOptimize(table.n_strings());
  }
}
BENCHMARK(BM_WordTable)->Unit(benchmark::kMicrosecond);

void BM_LoadDictionaryAndWordTable(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) {
    const zok::Dictionary dictionary = zok::load_fsa(fx.paths, zok::Reporter::silent());
    const zok::WordTable table(dictionary);
    benchmark::DoNotOptimize(table.n_strings());
  }
}
BENCHMARK(BM_LoadDictionaryAndWordTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
