#include "auto/option_chooser.h"

#include <algorithm>

#include "auto/compressed_size_sink.h"
#include "encoder/encoder.h"

namespace zok {

namespace {

bool same(const Options& a, const Options& b) {
  return a.useDictionary == b.useDictionary && a.useEOLcoding == b.useEOLcoding &&
         a.tryShorter == b.tryShorter;
}

// The six candidates with the given switches kept off, without repeats; the given set
// itself comes first, so that it wins a tie.
std::vector<Options> candidates(Options given) {
  constexpr Options kSets[] = {
      {true, true, true},   {true, false, true}, {true, true, false},
      {true, false, false}, {false, true, true}, {false, false, true},
  };
  std::vector<Options> out;
  for (Options set : kSets) {
    set.useDictionary &= given.useDictionary;
    set.useEOLcoding &= given.useEOLcoding;
    set.tryShorter &= given.tryShorter;
    // Without the dictionary there are no words to shorten: -t changes nothing.
    if (!set.useDictionary) set.tryShorter = given.tryShorter;
    if (std::none_of(out.begin(), out.end(), [&](const Options& o) { return same(o, set); }))
      out.push_back(set);
  }
  return out;
}

std::int64_t compressed_size(const std::string& sample, const Options& options, WordLookup* lookup,
                             const ChooserSettings& settings) {
  MemorySource source(sample.data(), sample.size());
  CompressedSizeSink sink(settings.zstdLevel, settings.zstdWindowLog);
  encode(source, sink, options, lookup, Reporter::silent());
  return sink.compressedSize();
}

std::int64_t stored_size(const std::string& sample, const ChooserSettings& settings) {
  CompressedSizeSink sink(settings.zstdLevel, settings.zstdWindowLog);
  sink.write(reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size());
  sink.flush();
  return sink.compressedSize();
}

}  // namespace

std::string option_flags(const Options& options) {
  std::string flags;
  if (!options.useDictionary) flags += " -d";
  if (!options.useEOLcoding) flags += " -e";
  if (!options.tryShorter) flags += " -t";
  return flags.empty() ? "default" : flags.substr(1);
}

OptionChoice choose_options(ByteSource& input, const Options& given, WordLookup* lookup,
                            const Reporter& reporter, const ChooserSettings& settings) {
  Options fixed = given;
  if (lookup == nullptr) fixed.useDictionary = false;
  OptionChoice choice;
  choice.options = fixed;
  const std::vector<Options> sets = candidates(fixed);
  if (sets.size() > 1 || settings.measureStored) {
    const std::string sample = read_sample(input, settings.sample);
    choice.sampleSize = static_cast<std::int64_t>(sample.size());
    for (const Options& set : sets)
      choice.trials.push_back({set, compressed_size(sample, set, lookup, settings)});
    const auto best = std::min_element(choice.trials.begin(), choice.trials.end(),
                                       [](const OptionTrial& a, const OptionTrial& b) {
                                         return a.compressedSize < b.compressedSize;
                                       });
    choice.options = best->options;
    const std::int64_t baseline = choice.trials.front().compressedSize;
    choice.estimate = baseline > 0 ? static_cast<double>(best->compressedSize) / baseline : 1.0;
    if (settings.measureStored) choice.storedSize = stored_size(sample, settings);
  }
  reporter.info("Auto: %s (sample %.1f MB, zstd estimate %.2f of %s)\n",
                option_flags(choice.options).c_str(), static_cast<double>(choice.sampleSize) / 1e6,
                choice.estimate, option_flags(fixed).c_str());
  return choice;
}

}  // namespace zok
