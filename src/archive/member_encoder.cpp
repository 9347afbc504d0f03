#include "archive/member_encoder.h"

#include <optional>
#include <string_view>
#include <utility>

#include "api/dictionary_impl.h"
#include "archive/archive_writer.h"
#include "auto/compressed_size_sink.h"
#include "auto/option_chooser.h"
#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/huge_pages.h"
#include "dictionary/word_lookup.h"
#include "encoder/encoder.h"

namespace zok::archiving {
namespace {

// The fast levels' members are chosen for on four blocks of 64 KiB spread over the member,
// first between EOL coding on and off alone: their trials would otherwise cost several
// times zstd's own pass. The other candidates (-d, -t) are tried only when the dictionary
// saves less than 8 % on the sample: on the evaluation texts, C headers, logs and a tar of
// /usr/share/doc, no member at -3 chose them, while English text saved 9 to 25 % and each
// of those trials cost about a tenth of the member's own encode. The strong levels' trials
// take the library's sample and every candidate, whose better choices their slower pass
// pays for.
constexpr std::size_t kFastSampleBlocks = 4;
constexpr std::size_t kFastSampleBlock = 64 * 1024;
constexpr double kOthersTriedAbove = 0.92;

std::string fast_sample(std::string_view member) {
  if (member.size() <= kFastSampleBlocks * kFastSampleBlock) return std::string(member);
  std::string sample;
  const std::size_t step = (member.size() - kFastSampleBlock) / (kFastSampleBlocks - 1);
  for (std::size_t i = 0; i < kFastSampleBlocks; ++i)
    sample.append(member.substr(i * step, kFastSampleBlock));
  return sample;
}

core::Options core_switches(const zok::EncodeOptions& options) {
  core::Options switches;
  switches.useDictionary = options.dictionary != nullptr;
  switches.useEOLcoding = options.useEOLcoding;
  switches.tryShorter = options.tryShorter;
  return switches;
}

// The library's measure, with the sample compressed as it is too.
core::ChooserSettings member_chooser(int level) {
  core::ChooserSettings settings;
  settings.measureStored = true;
  if (level < kStrongLevelsFrom) settings.othersAbove = kOthersTriedAbove;
  return settings;
}

}  // namespace

bool chosen_in_context(const ArchiveOptions& settings) {
  return settings.chooseOptions && settings.storeWhenLarger && settings.level >= kStrongLevelsFrom;
}

// What the members of one thread share: the trials measure at the chooser's level and
// window, as the library's choice does.
struct MemberEncoder::Tools {
  explicit Tools(const ArchiveOptions& settings)
      : chooser(member_chooser(settings.level)), trials(chooser.zstdLevel, chooser.zstdWindowLog) {
    const zok::Dictionary* dictionary = settings.dictionary;
    if (dictionary != nullptr)
      lookup.emplace(detail::DictionaryAccess::impl(*dictionary).dictionary);
  }
  core::WordLookup* words() { return lookup ? &*lookup : nullptr; }

  // What zok::choose_options() reports of the sample, measured with the tools kept.
  zok::OptionChoice measure(std::string_view sample, const core::Options& given) {
    core::MemorySource source(sample.data(), sample.size());
    const core::OptionChoice measured =
        core::choose_options(source, given, words(), core::Reporter::silent(), chooser, &trials);
    zok::OptionChoice choice;
    choice.useDictionary = measured.options.useDictionary;
    choice.useEOLcoding = measured.options.useEOLcoding;
    choice.tryShorter = measured.options.tryShorter;
    choice.transformedSize = static_cast<std::uint64_t>(measured.chosenSize);
    choice.storedSize = static_cast<std::uint64_t>(measured.storedSize);
    return choice;
  }

  core::ChooserSettings chooser;
  std::optional<core::WordLookup> lookup;
  core::CompressedSizeSink trials;
};

std::string SpareBuffers::take() {
  std::string buffer = idle_.take([] { return std::string(); });
  // Every buffer has the same room, so that none is made anew for a larger member.
  if (buffer.capacity() < room_) {
    buffer.reserve(room_);
    core::advise_huge_pages(buffer.data(), buffer.capacity());
  }
  return buffer;
}

void SpareBuffers::give(std::string&& buffer) {
  buffer.clear();
  idle_.give(std::move(buffer));
}

MemberEncoder::MemberEncoder(const ArchiveOptions& settings, SpareBuffers& spares)
    : settings_(settings), spares_(spares), tools_(std::make_unique<Tools>(settings)) {}

MemberEncoder::~MemberEncoder() = default;

// A member's switches are chosen on a sample of it. At the fast levels it is stored when no
// transform clearly helps; at the strong levels the sample only rules out members it finds
// nothing to gain in, and the rest keep both forms for the trial in context.
EncodedMember MemberEncoder::encode(std::string original) {
  EncodedMember member;
  member.head.originalSize = static_cast<std::uint32_t>(original.size());
  member.head.originalHash = hash64(original);
  const PayloadChoice choice = choose(original);
  const bool inContext = chosen_in_context(settings_) && !choice.store;
  // Inside one frame only one of the two can be compressed: a member that the sample cannot
  // tell (a tar's text between compressed files) is stored, which never costs more than
  // zstd alone.
  if (!inContext && (choice.store || (settings_.chooseOptions && choice.undecided))) {
    member.payload = std::move(original);
    member.head.payloadSize = member.head.originalSize;
    return member;
  }
  member.payload = spares_.take();
  {
    core::MemorySource source(original.data(), original.size());
    core::StringSink sink(member.payload);
    const core::Options switches = core_switches(choice.options);
    core::encode(source, sink, switches, switches.useDictionary ? tools_->words() : nullptr,
                 core::Reporter::silent());
  }
  member.head.kind = PayloadKind::Zok;
  member.head.switches = switches_of(choice.options);
  member.head.payloadSize = static_cast<std::uint32_t>(member.payload.size());
  if (inContext) {
    member.original = std::move(original);
  } else {
    spares_.give(std::move(original));
  }
  return member;
}

PayloadChoice MemberEncoder::choose(const std::string& original) {
  const PayloadChoice given = given_payload(settings_);
  if (!settings_.chooseOptions) return given;
  const core::Options switches = core_switches(given.options);
  if (settings_.level >= kStrongLevelsFrom)
    return measured_payload(tools_->measure(original, switches), settings_);
  return measured_payload(tools_->measure(fast_sample(original), switches), settings_);
}

EncodedMember MemberEncoders::encode(std::string original) {
  std::unique_ptr<MemberEncoder> encoder =
      idle_.take([&] { return std::make_unique<MemberEncoder>(settings_, spares_); });
  EncodedMember member = encoder->encode(std::move(original));
  idle_.give(std::move(encoder));
  return member;
}

}  // namespace zok::archiving
