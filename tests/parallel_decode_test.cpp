// A parallel decode restores the serial decode's bytes, prints its lines and refuses a
// damaged file at the same point with the same message: every golden input under every
// option set on 2, 4 and 8 threads with segments so small that many start in a state the
// worker did not assume, inputs made to move the state at the cuts (upper case, line-end
// types that change, raw stretches, held spaces), the damaged files and the decoder's
// fuzz seeds, EOL streams cut short, from memory and from a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/error.h"
#include "container/container.h"
#include "golden_inputs.h"
#include "sample_inputs.h"
#include "transform_harness.h"

namespace zok::core {
namespace {

using test::decode_bytes;
using test::encode_bytes;
using test::kOptionSets;
using test::OptionSet;

struct Tally {
  int workerSegments = 0;
  int rescans = 0;
};

void expect_same_decode(const std::string& name, const std::string& file, Tally& tally,
                        std::initializer_list<std::int64_t> segmentSizes) {
  const test::Decoded serial = decode_bytes(file);
  for (const int threads : {2, 4, 8}) {
    for (const std::int64_t segmentBytes : segmentSizes) {
      DecodeResult stats;
      const test::Decoded parallel = decode_bytes(file, nullptr, threads, segmentBytes, &stats);
      const std::string what =
          name + " -T" + std::to_string(threads) + " segments of " + std::to_string(segmentBytes);
      EXPECT_TRUE(parallel.bytes == serial.bytes) << what;
      EXPECT_EQ(parallel.log, serial.log) << what;
      EXPECT_EQ(parallel.status, serial.status) << what;
      EXPECT_EQ(parallel.message, serial.message) << what;
      tally.workerSegments += stats.workerSegments;
      tally.rescans += stats.rescans;
    }
  }
}

void expect_same_for_every_option_set(const std::string& name, const std::string& input,
                                      Tally& tally,
                                      std::initializer_list<std::int64_t> segmentSizes) {
  for (const OptionSet& set : kOptionSets) {
    const Options options{set.useDictionary, set.useEOLcoding, set.tryShorter};
    const test::Transformed encoded = encode_bytes(input, options);
    expect_same_decode(name + " " + set.name, encoded.bytes, tally, segmentSizes);
  }
}

TEST(ParallelDecode, EveryGoldenInputAsSerial) {
  Tally tally;
  for (const test::NamedInput& input : test::golden_inputs()) {
    expect_same_for_every_option_set(input.name, input.bytes, tally, {24, 700});
  }
  EXPECT_GT(tally.workerSegments, 1000);
  EXPECT_GT(tally.rescans, 0);
}

// Words of every capitalisation, some lines ended by CR LF and then by LF alone, runs of
// spaces and blank lines, sentence ends before line ends.
std::string mixed_lines(int lines, std::uint32_t seed, bool crlf) {
  static const char* const words[] = {"the", "CAT",  "Sat",  "on",    "a",  "MAT", "and",
                                      "it",  "dog.", "was?", "there", "  ", "Of",  "the\t"};
  std::string out;
  for (int line = 0; line < lines; ++line) {
    seed = test::next_seed(seed);
    const int n = 1 + static_cast<int>((seed >> 10) % 12);
    for (int w = 0; w < n; ++w) {
      seed = test::next_seed(seed);
      out += words[(seed >> 8) % std::size(words)];
      if (w + 1 < n) out += ' ';
    }
    out += crlf ? "\r\n" : "\n";
    if (seed % 7 == 0) out += "\n";
  }
  return out;
}

std::vector<test::NamedInput> state_moving_inputs() {
  std::string mixed = test::binary_bytes(300, 3);
  for (int i = 0; i < 40; ++i)
    mixed += mixed_lines(2 + i % 4, 4 + i, false) + test::binary_bytes(3 + i % 19, 5 + i);
  std::string lowControl;
  for (int i = 0; i < 200; ++i) lowControl += mixed_lines(1, 20 + i, false) + "\x01\x02 ";
  return {{"crlf-then-lf", mixed_lines(150, 1, true) + mixed_lines(150, 2, false)},
          {"lf-then-crlf", mixed_lines(150, 3, false) + mixed_lines(150, 4, true)},
          {"text-binary-mix", mixed},
          {"control-bytes", lowControl},
          {"spaces-at-the-end", mixed_lines(200, 9, false) + "   "},
          {"generated", test::generated_text(20000)}};
}

TEST(ParallelDecode, InputsThatMoveTheStateAtCuts) {
  Tally tally;
  for (const test::NamedInput& input : state_moving_inputs()) {
    expect_same_for_every_option_set(input.name, input.bytes, tally, {9, 61, 333});
  }
  EXPECT_GT(tally.rescans, 100);
}

// Damaged files are refused where the serial decode refuses them, with the bytes it wrote
// before; so are the decoder's fuzz seeds, damaged or not, and files cut short.
TEST(ParallelDecode, DamagedFilesRefusedAsSerial) {
  Tally tally;
  for (const test::DamagedFile& file : test::damaged_files()) {
    if (file.bytes.size() < 4 || file.bytes.compare(0, 3, "ZOK") != 0) continue;
    expect_same_decode(file.name, file.bytes, tally, {5, 50});
  }
  for (const test::NamedInput& seed : test::fuzz_seeds("decoder")) {
    if (seed.bytes.size() < 4 || seed.bytes.compare(0, 3, "ZOK") != 0) continue;
    expect_same_decode(seed.name, seed.bytes, tally, {5, 50});
  }
  const std::string text = mixed_lines(400, 11, false) + test::generated_text(5000);
  for (const OptionSet& set : kOptionSets) {
    const Options options{set.useDictionary, set.useEOLcoding, set.tryShorter};
    const std::string encoded = encode_bytes(text, options).bytes;
    for (const std::size_t cut : {encoded.size() / 3, encoded.size() / 2, encoded.size() - 3}) {
      expect_same_decode(std::string("cut ") + set.name, encoded.substr(0, cut), tally, {7, 64});
      std::string flipped = encoded;
      flipped[cut] = static_cast<char>(flipped[cut] ^ 0x5A);
      expect_same_decode(std::string("flipped ") + set.name, flipped, tally, {7, 64});
    }
  }
}

// The file with its EOL stream cut to its first `keep` bytes, and a trailer that says so.
std::string with_eol_stream_cut(const std::string& file, std::uint32_t streamLength,
                                std::uint32_t keep) {
  const std::size_t body = file.size() - 4 - streamLength;
  return file.substr(0, body + keep) + test::u32(trailer_for_stream(keep));
}

// An EOL stream that runs out is refused at the decision that needs its first missing
// byte, with the text before that space or line end written, on any number of threads:
// on indented lines most decisions are of runs of literal spaces, so that many cuts fail
// inside one, in a worker's segment or in the writing thread's own.
TEST(ParallelDecode, EolStreamCutShortRefusedAsSerial) {
  // Lines of one to eight words, indented and spaced by chance.
  const char* const words[] = {"the", "of", "and", "to", "in", "is", "that", "for"};
  std::string text;
  std::uint32_t x = 7;
  const auto chance = [&x](std::uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 16) % n;
  };
  while (text.size() < 200000) {
    text += std::string(chance(16), ' ');
    for (std::uint32_t w = chance(8); w != 8; w = w == 0 ? 8 : w - 1) {
      text += words[chance(8)] + std::string(1 + chance(3), ' ');
    }
    text += '\n';
  }
  const std::string encoded = encode_bytes(text, Options{true, true, true}).bytes;
  const std::uint32_t streamLength =
      trailer_stream_length(test::u32_at(encoded, encoded.size() - 4));
  ASSERT_GT(streamLength, 1000u);
  Tally tally;
  int insideRuns = 0;
  for (std::uint32_t keep = 5; keep < streamLength; keep += streamLength / 13) {
    const std::string file = with_eol_stream_cut(encoded, streamLength, keep);
    const test::Decoded serial = decode_bytes(file);
    const std::size_t n = serial.bytes.size();
    EXPECT_EQ(serial.message, "File is corrupted!") << keep;
    ASSERT_LT(n, text.size()) << keep;
    EXPECT_EQ(text.compare(0, n, serial.bytes), 0) << keep;
    EXPECT_TRUE(text[n] == ' ' || text[n] == '\n') << keep;
    if (n > 0 && text[n - 1] == ' ' && text[n] == ' ') ++insideRuns;
    expect_same_decode("EOL stream cut to " + std::to_string(keep), file, tally, {300, 3000});
  }
  EXPECT_GT(insideRuns, 3) << insideRuns;
  expect_same_decode("EOL stream whole", encoded, tally, {300, 3000});
  EXPECT_GT(tally.workerSegments, 0);
}

// Takes `room` bytes, then fails as a full disk does.
class FullAfter final : public BlockSink {
 public:
  explicit FullAfter(std::size_t room) : BlockSink(4096), room_(room) {}
  std::size_t taken = 0;

 private:
  void handOn(const std::uint8_t*, std::size_t n) override {
    if (taken + n > room_) fail_write();
    taken += n;
  }
  std::size_t room_;
};

// A write that fails ends the decode with that failure on any number of threads, whether
// the output is written in blocks or straight from a worker's buffer, and early or late.
TEST(ParallelDecode, FailedWriteEndsTheDecode) {
  const std::string text = mixed_lines(3000, 12, false) + test::generated_text(40000);
  const std::string encoded = encode_bytes(text, Options{true, true, true}).bytes;
  MemorySource in(encoded.data(), encoded.size());
  Options options = options_from_flags(probe_header(in).flags);
  for (const std::size_t room : {std::size_t{0}, std::size_t{10000}, text.size() / 2}) {
    for (const int threads : {1, 2, 4, 8}) {
      options.threads = threads;
      options.segmentBytes = 3000;
      FullAfter sink(room);
      MemorySource source(encoded.data(), encoded.size());
      try {
        decode(source, sink, options, &test::TestDictionary::get().table(), Reporter::silent());
        ADD_FAILURE() << "a failed write reported as done, -T" << threads << " room " << room;
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Write) << e.what();
      }
      EXPECT_LE(sink.taken, room);
    }
  }
}

// Read through pread from a file, as the program reads its input.
TEST(ParallelDecode, FromAFile) {
  const std::string text =
      test::generated_text(60000) + test::binary_bytes(2000, 9) + mixed_lines(2000, 10, false);
  for (const OptionSet& set : kOptionSets) {
    const Options options{set.useDictionary, set.useEOLcoding, set.tryShorter};
    const std::string encoded = encode_bytes(text, options).bytes;
    const test::TempFile file = test::temp_file_with(encoded);
    for (const std::int64_t segmentBytes : {0, 1000, 20000}) {
      ::lseek(fileno(file.get()), 0, SEEK_SET);
      FileSource in(fileno(file.get()));
      const HeaderProbe probe = probe_header(in);
      ASSERT_TRUE(probe.transformed);
      Options fileOptions = options_from_flags(probe.flags);
      fileOptions.threads = 4;
      fileOptions.segmentBytes = segmentBytes;
      std::string out;
      DecodeResult result;
      {
        StringSink sink(out);
        result = decode(in, sink, fileOptions,
                        fileOptions.useDictionary ? &test::TestDictionary::get().table() : nullptr,
                        Reporter::silent());
      }
      EXPECT_TRUE(out == text) << set.name << " segments of " << segmentBytes;
      if (segmentBytes > 0) {
        EXPECT_GT(result.workerSegments, 0) << set.name << " segments of " << segmentBytes;
      }
    }
  }
}

}  // namespace
}  // namespace zok::core
