// Micro-benchmarks of the hot paths: the scanner, the whole forward and inverse
// transforms on a text made of dictionary words, the word lookup and the range coder.
// ZOK_BENCH_TEXT names a text to use instead (its first 8 MiB), such as corpus/speed.txt.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/reporter.h"
#include "container/container.h"
#include "decoder/decoder.h"
#include "dictionary/build_pipeline.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "encoder/encoder.h"
#include "eol/eol_model.h"
#include "eol/range_coder.h"

namespace {

constexpr std::size_t kTextSize = 4 << 20;
constexpr int kStreamBuffer = 32767;

// A fixed pseudo-random sequence, the same on every run.
struct Lcg {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

std::vector<std::string> read_lexicon_words() {
  std::ifstream in(ZOK_BENCH_LEXICON);
  std::vector<std::string> words;
  std::string line;
  // Compressed lines (with a trailing count) and empty lines are skipped: plain words only.
  while (std::getline(in, line) && words.size() < 20000) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool plain = !line.empty();
    for (char ch : line) plain = plain && ch >= 'a' && ch <= 'z';
    if (plain) words.push_back(line);
  }
  return words;
}

// English-like text: lexicon words, frequent ones more often, some capitalised, some not
// in the dictionary, with punctuation, sentence ends and lines of about 70 characters.
std::string make_text(const std::vector<std::string>& words) {
  Lcg rng;
  std::string text;
  text.reserve(kTextSize + 100);
  std::size_t lineStart = 0;
  while (text.size() < kTextSize) {
    const std::uint32_t r = rng.next();
    std::size_t index = r % words.size();
    if (r & 0x300) index %= 200;  // three words in four from the 200 most frequent
    std::string word = words[index];
    if ((r >> 12) % 16 == 0) word[0] = static_cast<char>(word[0] - 32);
    if ((r >> 16) % 32 == 0) word += "xq";  // not in the dictionary, found by prefix
    text += word;
    const std::uint32_t p = (r >> 20) % 32;
    if (p == 0) text += '.';
    if (p == 1) text += ',';
    if (text.size() - lineStart > 70) {
      text += '\n';
      lineStart = text.size();
    } else {
      text += ' ';
    }
  }
  return text;
}

struct Fixture {
  std::filesystem::path dir;
  std::vector<std::string> words;
  std::string text;
  zok::core::Dictionary dictionary;

  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("zok_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(ZOK_BENCH_LEXICON, dir / "zok_lz77.dic",
                               std::filesystem::copy_options::overwrite_existing);
    zok::core::DictionaryPaths paths;
    paths.directory = dir.string();
    dictionary = zok::core::build_dictionary(paths, zok::core::Reporter::silent());
    words = read_lexicon_words();
    const char* given = std::getenv("ZOK_BENCH_TEXT");
    if (given != nullptr && *given != '\0') {
      std::ifstream in(given, std::ios::binary);
      text.resize(8 << 20);
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      text.resize(static_cast<std::size_t>(in.gcount()));
    } else {
      text = make_text(words);
    }
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// A file stream with the program's buffer size.
struct Stream {
  std::FILE* f;
  std::vector<char> buffer = std::vector<char>(kStreamBuffer);
  Stream(const std::filesystem::path& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {
    std::setvbuf(f, buffer.data(), _IOFBF, kStreamBuffer);
  }
  ~Stream() { std::fclose(f); }
};

void write_file(const std::filesystem::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
}

zok::core::Options options_of(bool dictionary, bool eol) {
  zok::core::Options o;
  o.useDictionary = dictionary;
  o.useEOLcoding = eol;
  return o;
}

// Encodes the text to `transformed`; the lookup is fresh, as in a run of the program.
void encode_file(const zok::core::Options& options, const std::filesystem::path& transformed) {
  Fixture& fx = fixture();
  zok::core::WordLookup lookup(fx.dictionary);
  Stream in(fx.dir / "text", "rb");
  Stream out(transformed, "wb");
  zok::core::FileSource source(fileno(in.f));
  zok::core::FileSink sink(fileno(out.f));
  zok::core::encode(source, sink, options, options.useDictionary ? &lookup : nullptr,
                    zok::core::Reporter::silent());
}

void BM_Encode(benchmark::State& state, bool dictionary, bool eol) {
  Fixture& fx = fixture();
  write_file(fx.dir / "text", fx.text);
  const zok::core::Options options = options_of(dictionary, eol);
  for (auto _ : state) encode_file(options, fx.dir / "text.zok");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fx.text.size()));
}
BENCHMARK_CAPTURE(BM_Encode, default, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, scanner_only_d_e, false, false)->Unit(benchmark::kMillisecond);

// The forward transform from memory to a sink that keeps nothing, without the file system:
// with -d -e the scanner alone (runs copied as they stand), with -d the scanner and the
// EOL coding, with -e the scanner and the lookup. A fresh lookup each time, as in a run.
void BM_EncodeInMemory(benchmark::State& state, bool dictionary, bool eol) {
  Fixture& fx = fixture();
  const zok::core::Options options = options_of(dictionary, eol);
  for (auto _ : state) {
    zok::core::WordLookup lookup(fx.dictionary);
    zok::core::MemorySource source(fx.text.data(), fx.text.size());
    zok::core::DiscardSink sink;
    zok::core::encode(source, sink, options, dictionary ? &lookup : nullptr,
                      zok::core::Reporter::silent());
    benchmark::DoNotOptimize(sink.written());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fx.text.size()));
}
BENCHMARK_CAPTURE(BM_EncodeInMemory, default, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeInMemory, lookup_e, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeInMemory, eol_d, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeInMemory, scanner_d_e, false, false)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state, bool dictionary, bool eol) {
  Fixture& fx = fixture();
  write_file(fx.dir / "text", fx.text);
  const zok::core::Options options = options_of(dictionary, eol);
  encode_file(options, fx.dir / "text.zok");
  const zok::core::WordTable table(fx.dictionary);
  for (auto _ : state) {
    Stream in(fx.dir / "text.zok", "rb");
    Stream out(fx.dir / "text.back", "wb");
    zok::core::FileSource source(fileno(in.f));
    zok::core::FileSink sink(fileno(out.f));
    zok::core::decode(source, sink, options, dictionary ? &table : nullptr,
                      zok::core::Reporter::silent());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fx.text.size()));
}
BENCHMARK_CAPTURE(BM_Decode, default, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, tokens_only_d_e, false, false)->Unit(benchmark::kMillisecond);

// The lookup alone, over the words of the text in text order and in their case, as the
// scanner asks for them; a fresh lookup each time, whose cache fills as it goes.
void BM_WordLookup(benchmark::State& state) {
  Fixture& fx = fixture();
  struct Word {
    std::size_t at;
    int len;
  };
  std::vector<Word> textWords;
  for (std::size_t i = 0; i < fx.text.size();) {
    std::size_t j = i;
    while (j < fx.text.size() && ((fx.text[j] | 32) >= 'a' && (fx.text[j] | 32) <= 'z')) ++j;
    if (j > i) textWords.push_back({i, static_cast<int>(std::min<std::size_t>(j - i, 1023))});
    i = j + 1;
  }
  std::string padded = fx.text + std::string(zok::core::WordLookup::kReadAhead, '\0');
  const auto* letters = reinterpret_cast<const std::uint8_t*>(padded.data());
  std::int64_t found = 0;
  for (auto _ : state) {
    zok::core::WordLookup lookup(fx.dictionary);
    for (const Word& w : textWords) found += lookup.find_letters(letters + w.at, w.len).length;
  }
  benchmark::DoNotOptimize(found);
  state.counters["words"] = benchmark::Counter(
      static_cast<double>(textWords.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WordLookup)->Unit(benchmark::kMillisecond);

// EOL decisions: model and range coder, with the skew of a text (one line end in ten).
std::vector<std::pair<int, int>> make_decisions() {
  Lcg rng;
  std::vector<std::pair<int, int>> decisions(1 << 20);
  for (auto& [context, bit] : decisions) {
    const std::uint32_t r = rng.next();
    context = zok::core::EolModel::eolContext(r % 90, 'a' + static_cast<int>((r >> 8) % 27),
                                              32 + static_cast<int>((r >> 16) % 96));
    bit = (r >> 24) % 10 == 0 ? 1 : 0;
  }
  return decisions;
}

void BM_RangeEncode(benchmark::State& state) {
  const auto decisions = make_decisions();
  for (auto _ : state) {
    zok::core::RangeEncoder coder;
    zok::core::EolModel model;
    coder.startEncoding();
    model.InitOrder1();
    for (const auto& [context, bit] : decisions) model.encode(coder, context, bit);
    coder.finishEncoding();
    benchmark::DoNotOptimize(coder.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * decisions.size()));
}
BENCHMARK(BM_RangeEncode)->Unit(benchmark::kMillisecond);

void BM_RangeDecode(benchmark::State& state) {
  const auto decisions = make_decisions();
  zok::core::RangeEncoder encoder;
  zok::core::EolModel encoderModel;
  encoder.startEncoding();
  encoderModel.InitOrder1();
  for (const auto& [context, bit] : decisions) encoderModel.encode(encoder, context, bit);
  encoder.finishEncoding();
  for (auto _ : state) {
    zok::core::RangeDecoder coder;
    zok::core::EolModel model;
    coder.startDecoding(encoder.data(), encoder.size());
    model.InitOrder1();
    int ones = 0;
    for (const auto& d : decisions) ones += model.decode(coder, d.first);
    benchmark::DoNotOptimize(ones);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * decisions.size()));
}
BENCHMARK(BM_RangeDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
