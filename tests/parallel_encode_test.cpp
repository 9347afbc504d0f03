// A parallel encode writes the serial encode's bytes and lines: every golden input under
// every option set on 2, 4 and 8 threads with segments so small that most start in a state
// the worker did not assume, and inputs made to move the state at the cuts (line-end types
// that change, raw stretches across cuts, sentence starts), from memory and from a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "common/random_access.h"
#include "encoder/segment_cuts.h"
#include "golden_inputs.h"
#include "sample_inputs.h"
#include "transform_harness.h"

namespace zok::core {
namespace {

using test::encode_bytes;
using test::kOptionSets;
using test::OptionSet;

Options options_of(const OptionSet& set, int threads = 1, std::int64_t segmentBytes = 0) {
  Options options{set.useDictionary, set.useEOLcoding, set.tryShorter};
  options.threads = threads;
  options.segmentBytes = segmentBytes;
  return options;
}

// The encode of `input` in memory with the stats of its run.
struct Run {
  test::Transformed out;
  EncodeResult result;
};

Run encode_with_result(const std::string& input, const Options& options) {
  MemorySource in(input.data(), input.size());
  Run run;
  test::TempFile log(std::tmpfile());
  std::optional<WordLookup> lookup;
  if (options.useDictionary) lookup.emplace(test::TestDictionary::get().dictionary());
  {
    StringSink sink(run.out.bytes);
    run.result =
        encode(in, sink, options, lookup ? &*lookup : nullptr, Reporter(log.get(), log.get()));
  }
  run.out.log = test::contents_of(log.get());
  return run;
}

// Counts over all runs of a test, so that it can tell that workers ran and were wrong.
struct Tally {
  int workerSegments = 0;
  int rescans = 0;
};

void expect_same_as_serial(const std::string& name, const std::string& input, Tally& tally,
                           std::initializer_list<std::int64_t> segmentSizes) {
  for (const OptionSet& set : kOptionSets) {
    const test::Transformed serial = encode_bytes(input, options_of(set));
    for (const int threads : {2, 4, 8}) {
      for (const std::int64_t segmentBytes : segmentSizes) {
        const Run parallel = encode_with_result(input, options_of(set, threads, segmentBytes));
        EXPECT_TRUE(parallel.out.bytes == serial.bytes)
            << name << " " << set.name << " -T" << threads << " segments of " << segmentBytes;
        EXPECT_EQ(parallel.out.log, serial.log)
            << name << " " << set.name << " -T" << threads << " segments of " << segmentBytes;
        tally.workerSegments += parallel.result.workerSegments;
        tally.rescans += parallel.result.rescans;
      }
    }
  }
}

TEST(ParallelEncode, EveryGoldenInputAsSerial) {
  Tally tally;
  for (const test::NamedInput& input : test::golden_inputs()) {
    expect_same_as_serial(input.name, input.bytes, tally, {1, 40, 700});
  }
  // Cuts after a letter nearly always find the assumed state in these.
  EXPECT_GT(tally.workerSegments, 1000);
}

std::string prose_lines(int lines, std::uint32_t seed) {
  static const char* const words[] = {"the", "cat",   "Sat",        "on",        "a",    "mat",
                                      "and", "WORDS", "thereafter", "camelCase", "dog.", "it?"};
  std::string out;
  for (int line = 0; line < lines; ++line) {
    const int n = 3 + static_cast<int>(seed % 9);
    for (int w = 0; w < n; ++w) {
      seed = test::next_seed(seed);
      out += words[(seed >> 8) % std::size(words)];
      out += w + 1 < n ? " " : "";
    }
    out += "x\n";
  }
  return out;
}

std::vector<test::NamedInput> state_changing_inputs() {
  std::string crlfLines;
  for (const char c : prose_lines(40, 1)) {
    if (c == '\n') crlfLines.push_back('\r');
    crlfLines.push_back(c);
  }
  const std::string crlfThenLf = crlfLines + prose_lines(60, 2);

  // Binary at the start keeps the counts of escaped bytes high enough for stretches to
  // open again later, with text between them whose cuts see no binary byte.
  std::string mixed = test::binary_bytes(300, 3);
  for (int i = 0; i < 30; ++i)
    mixed += prose_lines(2 + i % 3, 4 + i) + test::binary_bytes(5 + i % 17, 5 + i);

  // A stretch kept open by a binary byte every few bytes, across the line ends.
  std::string stretch = test::binary_bytes(400, 8);
  for (int i = 0; i < 300; ++i)
    stretch += test::binary_bytes(1, 9 + i) + (i % 2 == 0 ? "ab\n" : "wo\nx\n");
  stretch += prose_lines(100, 10);

  std::string sentences;
  for (int i = 0; i < 200; ++i)
    sentences += i % 3 == 0 ? "End.\nthe Cat sat\n" : "so. \n\nBig dog\n";

  std::string noCuts(5000, '.');
  noCuts += prose_lines(30, 6) + std::string(3000, ' ') + prose_lines(30, 7);

  return {{"crlf-then-lf", crlfThenLf},         {"text-binary-mix", mixed},
          {"raw-stretch-across-cuts", stretch}, {"sentence-starts", sentences},
          {"long-stretch-without-cut", noCuts}, {"generated", test::generated_text(20000)}};
}

TEST(ParallelEncode, InputsThatMoveTheStateAtCuts) {
  Tally tally;
  for (const test::NamedInput& input : state_changing_inputs()) {
    expect_same_as_serial(input.name, input.bytes, tally, {1, 50, 333, 4096});
  }
  EXPECT_GT(tally.rescans, 100);
}

// Read through pread from a file, as the program reads its input.
TEST(ParallelEncode, FromAFile) {
  const std::string text =
      test::generated_text(60000) + test::binary_bytes(2000, 9) + prose_lines(900, 10);
  const test::TempFile file = test::temp_file_with(text);
  for (const OptionSet& set : kOptionSets) {
    const test::Transformed serial = encode_bytes(text, options_of(set));
    for (const std::int64_t segmentBytes : {0, 1000, 20000}) {
      ::lseek(fileno(file.get()), 0, SEEK_SET);
      FileSource in(fileno(file.get()));
      std::string out;
      std::optional<WordLookup> lookup;
      if (set.useDictionary) lookup.emplace(test::TestDictionary::get().dictionary());
      EncodeResult result;
      {
        StringSink sink(out);
        result = encode(in, sink, options_of(set, 4, segmentBytes), lookup ? &*lookup : nullptr,
                        Reporter::silent());
      }
      EXPECT_TRUE(out == serial.bytes) << set.name << " segments of " << segmentBytes;
      EXPECT_GT(result.workerSegments, 0) << set.name << " segments of " << segmentBytes;
    }
  }
}

// Cuts follow a line feed after a letter, with no binary byte in the clearance before it,
// and leave a byte after them.
TEST(SegmentPlan, CutsWhereTheStateIsKnown) {
  struct Case {
    std::string text;
    std::int64_t from;
    std::int64_t cut;  // -1: none
  };
  const std::string clear(20, 'a');
  const Case cases[] = {
      {clear + "\nrest", 0, 21},
      {clear + " \nab\nrest", 0, 25},  // a space before the first line feed
      {clear + "\x80"
               "abcdefghijklmno\nxy\nz",
       0, 40},  // the first is 15 bytes from binary
      {clear + "\x80"
               "abcdefghijklmnop\nz",
       0, 38},                // 16 clear bytes are enough
      {clear + "\n", 0, -1},  // nothing would follow the cut
      {clear + "\nab\nrest", 22, 24},
  };
  for (const Case& c : cases) {
    MemorySource source(c.text.data(), c.text.size());
    const RandomAccessInput input(source);
    EXPECT_EQ(find_cut(input, c.from, input.size()), c.cut) << c.text;
  }
}

TEST(SegmentPlan, SegmentsCoverTheInputInOrder) {
  const std::string text = prose_lines(5000, 11) + std::string(300000, '#') + prose_lines(500, 12);
  MemorySource source(text.data(), text.size());
  const RandomAccessInput input(source);
  const std::int64_t length = 64 * 1024;
  const std::vector<Segment> plan = plan_segments(input, length);
  ASSERT_GE(plan.size(), 3u);
  std::int64_t at = 0;
  for (const Segment& s : plan) {
    EXPECT_EQ(s.begin, at);
    if (s.parallel) {
      EXPECT_LE(s.end - s.begin, length + length / 2);
    }
    if (s.end < input.size()) {
      EXPECT_EQ(text[static_cast<std::size_t>(s.end) - 1], '\n');
    }
    at = s.end;
  }
  EXPECT_EQ(at, input.size());
  EXPECT_FALSE(plan.back().parallel);
}

}  // namespace
}  // namespace zok::core
