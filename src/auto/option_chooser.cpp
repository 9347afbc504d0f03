#include "auto/option_chooser.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "auto/compressed_size_sink.h"
#include "dictionary/word_lookup.h"
#include "encoder/encoder.h"

namespace zok::core {

namespace {

// Compares just the switches that vary between candidates; a difference in another field, such as
// threads, does not make a set distinct.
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
    // A switch survives only if both the table row and the caller have it on. With -e given, the
    // six rows collapse in pairs to three: -e, -e -t and -d -e. The first row is all true, so it
    // becomes the given set.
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

constexpr std::int64_t kUntried = -1;

// Whether the set differs from the given switches in EOL coding alone, if at all.
bool eol_sibling(const Options& set, const Options& given) {
  return set.useDictionary == given.useDictionary && set.tryShorter == given.tryShorter;
}

std::int64_t compressed_size(const std::string& sample, const Options& options, WordLookup* lookup,
                             CompressedSizeSink& sink) {
  MemorySource source(sample.data(), sample.size());
  sink.restart();
  encode(source, sink, options, lookup, Reporter::silent());
  return sink.compressedSize();
}

std::int64_t stored_size(const std::string& sample, CompressedSizeSink& sink) {
  sink.restart();
  sink.write(reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size());
  sink.flush();
  return sink.compressedSize();
}

// The compressed size of the sample under each set, the trials spread over up to
// `threads` threads, each with a word cache of its own: they share nothing but the sample
// and the dictionary, both read only. The calling thread measures with its own sink.
std::vector<std::int64_t> trial_sizes(const std::string& sample, const std::vector<Options>& sets,
                                      WordLookup* lookup, const ChooserSettings& settings,
                                      int threads, CompressedSizeSink& callers) {
  std::vector<std::int64_t> sizes(sets.size());
  std::vector<std::exception_ptr> failures(sets.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&](WordLookup* words, CompressedSizeSink* given) {
    // One compressor a thread: on a small sample, making and clearing its tables cost more
    // than the trial.
    std::optional<CompressedSizeSink> own;
    for (std::size_t i = next++; i < sets.size(); i = next++) {
      try {
        if (given == nullptr) given = &own.emplace(settings.zstdLevel, settings.zstdWindowLog);
        sizes[i] = compressed_size(sample, sets[i], words, *given);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  const int helpersWanted = std::min(threads, static_cast<int>(sets.size())) - 1;
  for (int t = 0; t < helpersWanted; ++t) {
    try {
      helpers.emplace_back([&] {
        std::optional<WordLookup> own;
        if (lookup != nullptr) own.emplace(lookup->shared_dictionary());
        work(own ? &*own : nullptr, nullptr);
      });
    } catch (const std::system_error&) {
      break;  // fewer helpers: this thread does the rest
    }
  }
  work(lookup, &callers);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return sizes;
}

// The compressed sample under each set, and stored into storedSize when measureStored
// asks for it. Staged (othersAbove), the given switches with EOL coding on and off are
// tried first, and the others only when the better of those gains too little over the
// sample stored; the sets left out are kUntried.
std::vector<std::int64_t> measure_sets(const std::string& sample, const std::vector<Options>& sets,
                                       const Options& given, WordLookup* lookup,
                                       const ChooserSettings& settings, int threads,
                                       CompressedSizeSink& sink, std::int64_t& storedSize) {
  const bool staged = settings.othersAbove > 0 && settings.measureStored;
  std::vector<std::size_t> first;
  std::vector<std::size_t> rest;
  for (std::size_t i = 0; i < sets.size(); ++i)
    (staged && !eol_sibling(sets[i], given) ? rest : first).push_back(i);
  std::vector<std::int64_t> sizes(sets.size(), kUntried);
  const auto measure = [&](const std::vector<std::size_t>& which) {
    std::vector<Options> subset;
    for (const std::size_t i : which) subset.push_back(sets[i]);
    const std::vector<std::int64_t> measured =
        trial_sizes(sample, subset, lookup, settings, threads, sink);
    for (std::size_t k = 0; k < which.size(); ++k) sizes[which[k]] = measured[k];
  };
  measure(first);
  if (settings.measureStored) storedSize = stored_size(sample, sink);
  if (rest.empty()) return sizes;
  std::int64_t smallest = sizes[first.front()];
  for (const std::size_t i : first) smallest = std::min(smallest, sizes[i]);
  if (static_cast<double>(smallest) > settings.othersAbove * static_cast<double>(storedSize))
    measure(rest);
  return sizes;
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
                            const Reporter& reporter, const ChooserSettings& settings,
                            CompressedSizeSink* sink) {
  Options fixed = given;
  if (lookup == nullptr) fixed.useDictionary = false;
  OptionChoice choice;
  choice.options = fixed;
  const std::vector<Options> sets = candidates(fixed);
  if (sets.size() > 1 || settings.measureStored) {
    std::optional<CompressedSizeSink> own;
    if (sink == nullptr) sink = &own.emplace(settings.zstdLevel, settings.zstdWindowLog);
    const std::string sample = read_sample(input, settings.sample);
    choice.sampleSize = static_cast<std::int64_t>(sample.size());
    const std::vector<std::int64_t> sizes = measure_sets(sample, sets, fixed, lookup, settings,
                                                         given.threads, *sink, choice.storedSize);
    for (std::size_t i = 0; i < sets.size(); ++i)
      if (sizes[i] != kUntried) choice.trials.push_back({sets[i], sizes[i]});
    const auto best = std::min_element(choice.trials.begin(), choice.trials.end(),
                                       [](const OptionTrial& a, const OptionTrial& b) {
                                         return a.compressedSize < b.compressedSize;
                                       });
    choice.options = best->options;
    choice.chosenSize = best->compressedSize;
    const std::int64_t baseline = choice.trials.front().compressedSize;
    choice.estimate = baseline > 0 ? static_cast<double>(best->compressedSize) / baseline : 1.0;
  }
  reporter.info("Auto: %s (sample %.1f MB, zstd estimate %.2f of %s)\n",
                option_flags(choice.options).c_str(), static_cast<double>(choice.sampleSize) / 1e6,
                choice.estimate, option_flags(fixed).c_str());
  return choice;
}

Options encoding_options(ByteSource& input, const Options& given, bool choose, WordLookup* lookup,
                         const Reporter& reporter) {
  if (!choose) return given;
  Options chosen = choose_options(input, given, lookup, reporter).options;
  chosen.threads = given.threads;
  return chosen;
}

}  // namespace zok::core
