// The option chooser: the sample it reads, the size it measures, and the set it picks on
// texts where one set is known to come out smallest (tests/data/auto/README.md).
#include "auto/option_chooser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "auto/compressed_size_sink.h"
#include "auto/input_sample.h"
#include "transform_harness.h"

namespace zok::core {
namespace {

namespace fs = std::filesystem;
using test::read_file;

const fs::path kFixtures = fs::path(ZOK_TEST_DATA_DIR) / "auto";

// The choices depend on the real word list: the default English lexicon.
using test::DefaultDictionary;

OptionChoice choose(const std::string& text, const Options& given, std::FILE* log = nullptr) {
  MemorySource source(text.data(), text.size());
  WordLookup lookup(DefaultDictionary::get().dictionary());
  return choose_options(source, given, &lookup, Reporter(log, log));
}

// Lines "line 000000" and up, 12 bytes each, so that a line's number gives its offset.
std::string numbered_lines(int count) {
  std::string text;
  char line[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "line %06d\n", i);
    text += line;
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(text.substr(start, lf - start));
  if (start != text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST(InputSample, SmallInputIsTakenWhole) {
  const std::string text = numbered_lines(100) + "no line end";
  MemorySource source(text.data(), text.size());
  EXPECT_EQ(read_sample(source, {text.size(), 8}), text);
}

// Read through a file in the source's own blocks: every block of the sample is made of
// whole lines, the blocks come in order without overlap, the first line and the last are
// in, and the sample stays near its budget.
TEST(InputSample, SpreadBlocksOfWholeLines) {
  const std::string text = numbered_lines(200000);  // 2.4 MB, several source blocks
  test::TempFile file = test::temp_file_with(text);
  FileSource source(fileno(file.get()));
  const SampleLayout layout{96 * 1024, 8};
  const std::string sample = read_sample(source, layout);
  EXPECT_GE(sample.size(), layout.budget - 8 * 12);
  EXPECT_LE(sample.size(), layout.budget + 8 * 12);
  ASSERT_EQ(sample.back(), '\n');

  int previous = -1;
  int gaps = 0;
  for (const std::string& line : lines_of(sample)) {
    ASSERT_EQ(line.size(), 11u) << line;
    const int number = std::stoi(line.substr(5));
    ASSERT_EQ(line, text.substr(static_cast<std::size_t>(number) * 12, 11));
    ASSERT_GT(number, previous);
    gaps += number != previous + 1;
    previous = number;
  }
  EXPECT_TRUE(sample.compare(0, 12, "line 000000\n") == 0);
  EXPECT_EQ(previous, 199999);
  EXPECT_EQ(gaps, 7);  // one between each two blocks
}

// Binary data without line ends is sampled all the same, in blocks of the nominal size.
TEST(InputSample, InputWithoutLineEnds) {
  const std::string data(1 << 20, '\x01');
  MemorySource source(data.data(), data.size());
  EXPECT_EQ(read_sample(source, {64 * 1024, 4}).size(), 64u * 1024);
}

TEST(CompressedSizeSink, CountsWhatZstdWrites) {
  std::string text;
  while (text.size() < (1 << 20)) text += "the same line again and again\n";
  std::string noise;
  std::uint32_t x = 1;
  while (noise.size() < (1 << 20)) {
    x = x * 1664525u + 1013904223u;
    noise.push_back(static_cast<char>(x >> 24));
  }

  CompressedSizeSink repeated(3, 21);
  repeated.write(text.data(), text.size());  // larger than the sink's block
  repeated.flush();
  EXPECT_GT(repeated.compressedSize(), 0);
  EXPECT_LT(repeated.compressedSize(), 1000);
  EXPECT_EQ(repeated.written(), static_cast<std::int64_t>(text.size()));

  CompressedSizeSink random(3, 21);
  for (char ch : noise) random.put(ch);
  random.flush();
  EXPECT_GT(random.compressedSize(), static_cast<std::int64_t>(noise.size()));
  EXPECT_LT(random.compressedSize(), static_cast<std::int64_t>(noise.size()) + 1000);

  // Restarted, even in the middle of a frame, it measures as a new sink does.
  const std::int64_t alone = repeated.compressedSize();
  random.write(text.data(), 1000);
  random.restart();
  random.write(text.data(), text.size());
  random.flush();
  EXPECT_EQ(random.compressedSize(), alone);
  EXPECT_EQ(random.written(), static_cast<std::int64_t>(text.size()));
}

struct KnownWinner {
  const char* file;
  bool useDictionary;
  bool useEOLcoding;
  int flags;  // the flags byte of the file written with the chosen options
};

// Each fixture is encoded with the options chosen for it and must decode back.
TEST(OptionChooser, PicksTheKnownWinner) {
  const KnownWinner cases[] = {
      {"verse.txt", true, true, 0xFF},
      {"manual.txt", true, false, 0xDF},
      {"mail.txt", true, false, 0xDF},
      {"german.txt", false, false, 0x9F},
  };
  for (const KnownWinner& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = read_file(kFixtures / c.file);
    ASSERT_FALSE(text.empty());
    const OptionChoice choice = choose(text, Options{});
    EXPECT_EQ(choice.options.useDictionary, c.useDictionary);
    EXPECT_EQ(choice.options.useEOLcoding, c.useEOLcoding);
    EXPECT_EQ(choice.sampleSize, static_cast<std::int64_t>(text.size()));
    ASSERT_EQ(choice.trials.size(), 6u);
    const OptionTrial* smallest = &choice.trials.front();
    for (const OptionTrial& trial : choice.trials)
      if (trial.compressedSize < smallest->compressedSize) smallest = &trial;
    EXPECT_EQ(option_flags(choice.options), option_flags(smallest->options));

    const test::Transformed file =
        test::encode_bytes(text, choice.options, &DefaultDictionary::get().dictionary());
    ASSERT_GE(file.bytes.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(file.bytes[3]), c.flags);
    EXPECT_TRUE(test::decode_bytes(file.bytes, &DefaultDictionary::get().table()).bytes == text);
  }
}

// Trials spread over threads measure what they measure on one.
TEST(OptionChooser, ThreadsMeasureTheSame) {
  const std::string text = read_file(kFixtures / "manual.txt") + read_file(kFixtures / "mail.txt");
  const OptionChoice alone = choose(text, Options{});
  for (const int threads : {2, 3, 6, 8}) {
    Options given;
    given.threads = threads;
    const OptionChoice spread = choose(text, given);
    ASSERT_EQ(spread.trials.size(), alone.trials.size());
    for (std::size_t i = 0; i < alone.trials.size(); ++i) {
      EXPECT_EQ(option_flags(spread.trials[i].options), option_flags(alone.trials[i].options));
      EXPECT_EQ(spread.trials[i].compressedSize, alone.trials[i].compressedSize);
    }
    EXPECT_EQ(option_flags(spread.options), option_flags(alone.options));
  }
}

// The switches given stay off; the other ones are chosen among the sets that remain.
TEST(OptionChooser, GivenOptionsStayFixed) {
  struct Case {
    Options given;
    std::size_t trials;
  };
  const Case cases[] = {
      {{true, false, true}, 3},   // -e: -e, -e -t, -d -e
      {{true, true, false}, 4},   // -t: -t, -e -t, -d -t, -d -e -t
      {{false, true, true}, 2},   // -d: -d, -d -e
      {{false, false, true}, 0},  // -d -e: nothing left to choose
  };
  const std::string verse = read_file(kFixtures / "verse.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(option_flags(c.given));
    const OptionChoice choice = choose(verse, c.given);
    ASSERT_EQ(choice.trials.size(), c.trials);
    if (c.trials > 0) {
      EXPECT_EQ(option_flags(choice.trials.front().options), option_flags(c.given));
    }
    for (const OptionTrial& trial : choice.trials) {
      EXPECT_TRUE(c.given.useDictionary || !trial.options.useDictionary);
      EXPECT_TRUE(c.given.useEOLcoding || !trial.options.useEOLcoding);
      EXPECT_TRUE(c.given.tryShorter || !trial.options.tryShorter);
    }
    EXPECT_TRUE(c.given.useDictionary || !choice.options.useDictionary);
    EXPECT_TRUE(c.given.useEOLcoding || !choice.options.useEOLcoding);
    EXPECT_TRUE(c.given.tryShorter || !choice.options.tryShorter);
  }
}

// Staged, English verse, which the dictionary shrinks by far more than the threshold, is
// tried with EOL coding on and off alone; German, which it hardly helps, gets every
// candidate, and the set that all of them at once would pick.
TEST(OptionChooser, StagedTrialsTryTheOthersWhereTheDictionaryHelpsLittle) {
  struct Case {
    const char* file;
    std::size_t trials;
  };
  const Case cases[] = {{"verse.txt", 2}, {"german.txt", 6}};
  ChooserSettings staged;
  staged.measureStored = true;
  staged.othersAbove = 0.92;
  ChooserSettings atOnce;
  atOnce.measureStored = true;
  WordLookup lookup(DefaultDictionary::get().dictionary());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = read_file(kFixtures / c.file);
    MemorySource source(text.data(), text.size());
    const OptionChoice choice =
        choose_options(source, Options{}, &lookup, Reporter::silent(), staged);
    ASSERT_EQ(choice.trials.size(), c.trials);
    EXPECT_EQ(option_flags(choice.trials.front().options), "default");
    if (c.trials == 2) {
      EXPECT_EQ(option_flags(choice.trials.back().options), "-e");
    }
    const OptionChoice all = choose_options(source, Options{}, &lookup, Reporter::silent(), atOnce);
    EXPECT_EQ(choice.storedSize, all.storedSize);
    for (const OptionTrial& trial : choice.trials) {
      const auto same =
          std::find_if(all.trials.begin(), all.trials.end(), [&](const OptionTrial& t) {
            return option_flags(t.options) == option_flags(trial.options);
          });
      ASSERT_NE(same, all.trials.end());
      EXPECT_EQ(trial.compressedSize, same->compressedSize);
    }
    if (c.trials == all.trials.size()) {
      EXPECT_EQ(option_flags(choice.options), option_flags(all.options));
    }
  }
}

TEST(OptionChooser, WithoutALookupOnlySetsWithoutTheDictionary) {
  const std::string text = read_file(kFixtures / "verse.txt");
  MemorySource source(text.data(), text.size());
  const OptionChoice choice = choose_options(source, Options{}, nullptr, Reporter::silent());
  EXPECT_EQ(choice.trials.size(), 2u);
  EXPECT_FALSE(choice.options.useDictionary);
}

TEST(OptionChooser, ProgressLine) {
  test::TempFile log(std::tmpfile());
  const std::string text = read_file(kFixtures / "german.txt");
  choose(text, Options{}, log.get());
  const std::string line = test::contents_of(log.get());
  EXPECT_TRUE(line.starts_with("Auto: -d -e (sample 0.0 MB, zstd estimate 0.")) << line;
  EXPECT_TRUE(line.ends_with(" of default)\n")) << line;

  test::TempFile fixedLog(std::tmpfile());
  choose(text, Options{false, false, true}, fixedLog.get());
  EXPECT_EQ(test::contents_of(fixedLog.get()),
            "Auto: -d -e (sample 0.0 MB, zstd estimate 1.00 of -d -e)\n");
}

TEST(OptionChooser, FlagsSpelling) {
  EXPECT_EQ(option_flags({true, true, true}), "default");
  EXPECT_EQ(option_flags({false, false, false}), "-d -e -t");
  EXPECT_EQ(option_flags({true, false, false}), "-e -t");
}

}  // namespace
}  // namespace zok::core
