// Chooses, for one input, the option set whose transform comes out smallest after an
// LZ77 compressor: a sample of the input is transformed with each candidate and
// compressed with zstd at a fast level, and the smallest wins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "auto/input_sample.h"
#include "common/byte_source.h"
#include "common/options.h"
#include "common/reporter.h"

namespace zok::core {

class CompressedSizeSink;
class WordLookup;

// How the candidates are measured. The defaults keep the run's extra memory near 5 MiB
// (the sample and the compressor's window) and its extra time near a third of an encode
// of a large file, and rank the candidates as zstd -19, xz -9 and brotli -q 11 do on the
// evaluation texts (zstd level 1 does not: it misjudges -t on indented text).
struct ChooserSettings {
  // 16 blocks of 128 KiB spread over the input, or all of an input up to 2 MiB.
  SampleLayout sample{2 * 1024 * 1024, 16};
  int zstdLevel = 3;
  int zstdWindowLog = 21;  // 2 MiB: the whole sample is in reach, as a whole file would be
  // Also measure the sample as it is, untransformed (OptionChoice::storedSize).
  bool measureStored = false;
  // For callers whose trials must cost little (with measureStored): first only the given
  // switches with EOL coding on and off, and the other candidates only when the better of
  // the two compresses the sample to more than this share of it stored (texts the
  // dictionary helps little, where they may win). 0: every candidate at once.
  double othersAbove = 0;
};

struct OptionTrial {
  Options options;
  std::int64_t compressedSize = 0;  // of the transformed sample
};

struct OptionChoice {
  Options options;                  // the set to transform the whole input with
  std::int64_t sampleSize = 0;      // bytes of the input that were tried
  std::int64_t chosenSize = 0;      // the sample transformed with `options`, compressed
  double estimate = 1.0;            // compressed sample with `options` / with the given options
  std::vector<OptionTrial> trials;  // every candidate tried, the given options first
  std::int64_t storedSize = -1;     // the sample compressed untransformed; -1: not measured
};

// The candidates are the default options, -e, -t, -e -t, -d and -d -e, each with every
// switch that `given` turns off kept off, so that what the caller asked for stays fixed
// (with settings.othersAbove, perhaps only `given` and `given` with -e).
// lookup is the dictionary's lookup; without one (null) only candidates without the
// dictionary are tried. The trials run on up to given.threads threads, each encoding on
// one; the choice is the same on any number. Prints one progress line, "Auto: ..."; the
// source's position is left anywhere (the encoder seeks to the start itself). sink, when
// given, is of settings' level and window and measures the calling thread's trials: a caller
// that chooses for many inputs keeps one, and its tables, from call to call.
OptionChoice choose_options(ByteSource& input, const Options& given, WordLookup* lookup,
                            const Reporter& reporter, const ChooserSettings& settings = {},
                            CompressedSizeSink* sink = nullptr);

// The options to encode the whole input with, as the command line's -a and the library's
// chooseOptions take them: `given`, or with `choose` the switches that choose_options picks,
// on given.threads threads (resolved already) for the trials and for the encode.
Options encoding_options(ByteSource& input, const Options& given, bool choose, WordLookup* lookup,
                         const Reporter& reporter);

// The command-line spelling of an option set, such as "-d -e", or "default".
std::string option_flags(const Options& options);

}  // namespace zok::core
