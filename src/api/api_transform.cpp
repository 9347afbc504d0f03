#include <cstdint>
#include <optional>

#include "api/boundary.h"
#include "api/dictionary_impl.h"
#include "api/stream_io.h"
#include "auto/option_chooser.h"
#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/huge_pages.h"
#include "common/options.h"
#include "common/thread_count.h"
#include "container/container.h"
#include "decoder/decoder.h"
#include "dictionary/word_lookup.h"
#include "encoder/encoder.h"

namespace zok {
inline namespace v1 {
namespace {

using detail::DictionaryAccess;

Stats stats_of(std::int64_t inputSize, std::int64_t outputSize, std::int64_t eolStreamSize) {
  return {static_cast<std::uint64_t>(inputSize), static_cast<std::uint64_t>(outputSize),
          static_cast<std::uint64_t>(eolStreamSize)};
}

// The caller's options are read field by field and never copied whole: a struct from an
// earlier header ends before the fields added since, which are read only when
// options.revision has them.
core::Options switches_of(const EncodeOptions& options, std::int64_t inputSize) {
  core::Options switches;
  switches.useDictionary = options.dictionary != nullptr;
  switches.useEOLcoding = options.useEOLcoding;
  switches.tryShorter = options.tryShorter;
  switches.threads = core::resolve_threads(options.revision >= 2 ? options.threads : 1, inputSize);
  return switches;
}

// The lookup only reads the shared dictionary; the cache of words it keeps is its own, one
// per call and never shared.
core::WordLookup* make_lookup(const EncodeOptions& options,
                              std::optional<core::WordLookup>& lookup) {
  if (options.dictionary == nullptr) return nullptr;
  return &lookup.emplace(DictionaryAccess::impl(*options.dictionary).dictionary);
}

// Both run inside detail::at_boundary, as everything the public functions do.
Stats run_encode(core::ByteSource& input, core::ByteSink& output, const EncodeOptions& options) {
  std::optional<core::WordLookup> storage;
  core::WordLookup* lookup = make_lookup(options, storage);
  const core::Options switches = core::encoding_options(
      input, switches_of(options, input.size()), options.revision >= 3 && options.chooseOptions,
      lookup, detail::progress_reporter(options.progress));
  const core::EncodeResult result =
      core::encode(input, output, switches, lookup, detail::progress_reporter(options.progress));
  return stats_of(result.inputSize, result.outputSize, result.eolStreamSize);
}

// The switches come from the flags byte, as for the command line; what it refuses to
// decode is refused here with the same message or a code of its own.
Stats run_decode(core::ByteSource& input, core::ByteSink& output, const DecodeOptions& options) {
  const std::optional<core::Options> fileOptions = core::read_header(input);
  if (!fileOptions)
    throw Error(ErrorCode::NotTransformed, "Not a transformed file: it does not begin with ZOK");
  core::Options switches = *fileOptions;
  switches.threads =
      core::resolve_threads(options.revision >= 2 ? options.threads : 1, input.size());
  // Without a dictionary for a file that needs one, the decoder refuses it.
  const core::WordTable* words = switches.useDictionary && options.dictionary != nullptr
                                     ? &DictionaryAccess::impl(*options.dictionary).words()
                                     : nullptr;
  const core::DecodeResult result =
      core::decode(input, output, switches, words, detail::progress_reporter(options.progress));
  return stats_of(result.inputSize, result.outputSize, result.eolStreamSize);
}

// Room for the usual output is reserved up front, so that the buffer is not copied as it
// grows: texts shrink when encoded and grow by about half when decoded. Reserved pages
// cost nothing until they are written.
template <class Buffer, class TransformOptions, class Run>
Stats into_buffer(const void* data, std::size_t size, Buffer& output,
                  const TransformOptions& options, Run run, std::size_t expected) {
  return detail::at_boundary([&] {
    output.reserve(output.size() + expected);
    core::advise_huge_pages(output.data() + output.size(), output.capacity() - output.size());
    core::MemorySource source(data, size);
    core::AppendSink<Buffer> sink(output);
    return run(source, sink, options);
  });
}

template <class TransformOptions, class Run>
Stats between_streams(std::istream& input, std::ostream& output, const TransformOptions& options,
                      Run run) {
  return detail::at_boundary([&] {
    std::string spool;
    const auto source = detail::istream_source(input, spool);
    detail::CallbackSink sink = detail::ostream_sink(output);
    return run(*source, sink, options);
  });
}

template <class TransformOptions, class Run>
Stats between_callbacks(const ReadFn& read, const WriteFn& write, const TransformOptions& options,
                        Run run) {
  return detail::at_boundary([&] {
    const std::string input = detail::read_all(read);
    core::MemorySource source(input.data(), input.size());
    detail::CallbackSink sink(write);
    return run(source, sink, options);
  });
}

}  // namespace

OptionChoice choose_options(std::string_view input, const EncodeOptions& options) {
  return detail::at_boundary([&] {
    std::optional<core::WordLookup> storage;
    core::WordLookup* lookup = make_lookup(options, storage);
    core::MemorySource source(input.data(), input.size());
    core::ChooserSettings settings;
    settings.measureStored = true;
    const core::OptionChoice measured =
        core::choose_options(source, switches_of(options, static_cast<std::int64_t>(input.size())),
                             lookup, detail::progress_reporter(options.progress), settings);
    OptionChoice choice;
    choice.useDictionary = measured.options.useDictionary;
    choice.useEOLcoding = measured.options.useEOLcoding;
    choice.tryShorter = measured.options.tryShorter;
    choice.sampleSize = static_cast<std::uint64_t>(measured.sampleSize);
    choice.transformedSize = static_cast<std::uint64_t>(measured.chosenSize);
    choice.givenSize = static_cast<std::uint64_t>(measured.trials.front().compressedSize);
    choice.storedSize = static_cast<std::uint64_t>(measured.storedSize);
    return choice;
  });
}

Stats encode(std::string_view input, std::string& output, const EncodeOptions& options) {
  return into_buffer(input.data(), input.size(), output, options, run_encode, input.size() + 64);
}

Stats encode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
             const EncodeOptions& options) {
  return into_buffer(input.data(), input.size(), output, options, run_encode, input.size() + 64);
}

std::string encode(std::string_view input, const EncodeOptions& options) {
  std::string output;
  encode(input, output, options);
  return output;
}

Stats decode(std::string_view input, std::string& output, const DecodeOptions& options) {
  return into_buffer(input.data(), input.size(), output, options, run_decode, 2 * input.size());
}

Stats decode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
             const DecodeOptions& options) {
  return into_buffer(input.data(), input.size(), output, options, run_decode, 2 * input.size());
}

std::string decode(std::string_view input, const DecodeOptions& options) {
  std::string output;
  decode(input, output, options);
  return output;
}

Stats encode(std::istream& input, std::ostream& output, const EncodeOptions& options) {
  return between_streams(input, output, options, run_encode);
}

Stats decode(std::istream& input, std::ostream& output, const DecodeOptions& options) {
  return between_streams(input, output, options, run_decode);
}

Stats encode(const ReadFn& read, const WriteFn& write, const EncodeOptions& options) {
  return between_callbacks(read, write, options, run_encode);
}

Stats decode(const ReadFn& read, const WriteFn& write, const DecodeOptions& options) {
  return between_callbacks(read, write, options, run_decode);
}

}  // namespace v1
}  // namespace zok
