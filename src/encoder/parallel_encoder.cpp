#include "encoder/parallel_encoder.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/random_access.h"
#include "common/worker_pool.h"
#include "dictionary/word_lookup.h"
#include "encoder/encoder_inl.h"
#include "encoder/segment_plan.h"

namespace zok {

namespace {

// A segment's bytes and those its scan reads past its end, at their offsets in the input.
class SegmentSource final : public ByteSource {
 public:
  SegmentSource(const std::uint8_t* bytes, std::int64_t start, std::size_t n, std::int64_t size)
      : bytes_(bytes), start_(start), n_(n), size_(size) {}
  std::int64_t size() override { return size_; }

 private:
  bool load(std::int64_t offset) override {
    if (offset < start_ || offset >= start_ + static_cast<std::int64_t>(n_)) return false;
    setWindow(bytes_ + (offset - start_), bytes_ + n_, offset, true);
    return true;
  }
  const std::uint8_t* bytes_;
  std::int64_t start_;
  std::size_t n_;
  std::int64_t size_;
};

// A body in memory whose pages are kept from one segment to the next.
class PooledSink final : public ByteSink {
 public:
  explicit PooledSink(std::size_t capacity) : buffer_(capacity) { restart(); }
  void restart() {
    setBuffer(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    handedOn_ = 0;
  }
  void flush() override {}
  const std::uint8_t* data() const { return begin_; }
  std::size_t size() const { return static_cast<std::size_t>(next_ - begin_); }

 private:
  void makeRoom(std::size_t n) override {
    const std::size_t used = size();
    buffer_.resize(std::max(2 * buffer_.size(), used + n));
    setBuffer(buffer_.data(), buffer_.data() + used, buffer_.data() + buffer_.size());
  }
  std::vector<std::uint8_t> buffer_;
};

// One segment in flight: what it needs and what its scan left, in buffers that the next
// segments given to the slot reuse.
struct Slot {
  Slot(const Dictionary* dictionary, std::size_t longest, bool readsInPlace)
      : input(readsInPlace ? 0 : longest + Encoder::kSegmentSlack), body(longest + 4096) {
    if (dictionary != nullptr) lookup.emplace(*dictionary);
  }

  Segment segment;
  Encoder::Carried assumed;
  std::vector<std::uint8_t> input;
  PooledSink body;
  std::vector<std::uint16_t> decisions;
  std::vector<std::string> messages;
  std::optional<WordLookup> lookup;  // a word cache of the slot's own
  Encoder::Carried reached;
  std::int64_t reserved = 0;
  std::int64_t lineEnds = 0;
  std::int64_t closestMargin = 0;
  Completion done;
};

void keep_message(const void* context, const char* text, std::size_t size) {
  auto* messages = static_cast<std::vector<std::string>*>(const_cast<void*>(context));
  messages->emplace_back(text, size);
}

void scan_segment(Slot& slot, const RandomAccessInput& input, const Options& options) {
  const Segment& segment = slot.segment;
  const std::size_t n =
      static_cast<std::size_t>(segment.end - segment.begin) + Encoder::kSegmentSlack;
  const std::uint8_t* bytes = input.view(segment.begin, n, slot.input.data());
  SegmentSource source(bytes, segment.begin,
                       static_cast<std::size_t>(std::min<std::int64_t>(
                           static_cast<std::int64_t>(n), input.size() - segment.begin)),
                       input.size());
  slot.body.restart();
  slot.decisions.clear();
  slot.messages.clear();
  const Reporter reporter = Reporter::calling(keep_message, &slot.messages);
  Encoder encoder(source, slot.body, options, slot.lookup ? &*slot.lookup : nullptr, reporter,
                  nullptr);
  encoder.carry(slot.assumed);
  encoder.logDecisions(&slot.decisions);
  encoder.scanRange(segment.begin, segment.end);
  encoder.flushBody();
  slot.reached = encoder.carried();
  slot.reserved = encoder.reservedCount();
  slot.lineEnds = encoder.lineEnds();
  slot.closestMargin = encoder.closestMargin();
}

// The segments a worker scans, in order, and the slots they go to.
class SegmentQueue {
 public:
  SegmentQueue(const std::vector<Segment>& plan, std::vector<std::unique_ptr<Slot>>& slots,
               WorkerPool& pool, const RandomAccessInput& input, const Options& options)
      : plan_(plan), slots_(slots), pool_(pool), input_(input), options_(options) {}

  // Hands the next parallel segment, if any, to the slot.
  void refill(Slot& slot, const Encoder::Carried& start) {
    while (next_ < plan_.size() && !plan_[next_].parallel) ++next_;
    if (next_ == plan_.size()) return;
    slot.segment = plan_[next_++];
    slot.assumed =
        slot.segment.begin == 0 ? start : Encoder::after_cut(options_, slot.segment.begin);
    slot.done.reset();
    pool_.submit([&slot, this] {
      try {
        scan_segment(slot, input_, options_);
        slot.done.finish();
      } catch (...) {
        slot.done.finish(std::current_exception());
      }
    });
  }

 private:
  const std::vector<Segment>& plan_;
  std::vector<std::unique_ptr<Slot>>& slots_;
  WorkerPool& pool_;
  const RandomAccessInput& input_;
  const Options& options_;
  std::size_t next_ = 0;
};

// The worker's segment as it stands, when it started from the true state: it counted the
// reserved bytes before it as none, so an escaped binary byte whose stretch it left closed
// might open one with the true count.
bool holds(const Slot& slot, const Encoder& encoder) {
  if (!(slot.assumed == encoder.carried())) return false;
  return slot.closestMargin == INT64_MIN || slot.closestMargin + 2 * encoder.reservedCount() < 0;
}

void take_segment(Slot& slot, Encoder& encoder, const Reporter& reporter) {
  encoder.putBody(slot.body.data(), slot.body.size());
  encoder.replay(slot.decisions);
  for (const std::string& message : slot.messages) reporter.info("%s", message.c_str());
  encoder.carry(slot.reached);
  encoder.addCounts(slot.reserved, slot.lineEnds);
}

}  // namespace

std::optional<EncodeResult> encode_in_parallel(ByteSource& input, ByteSink& output,
                                               const Options& options, WordLookup* lookup,
                                               const Reporter& reporter) {
  const RandomAccessInput shared(input);
  if (!shared.valid()) return std::nullopt;
  const std::int64_t length = segment_length(shared.size(), options.threads, options.segmentBytes);
  // Tiny segments, which tests ask for, are cut without clearance too, so that many of
  // them start in a state other than the one assumed.
  const std::vector<Segment> plan =
      plan_segments(shared, length, options.segmentBytes > 0 ? 0 : kCutClearance);
  const auto parallel = static_cast<int>(
      std::count_if(plan.begin(), plan.end(), [](const Segment& s) { return s.parallel; }));
  if (parallel == 0) return std::nullopt;

  // Two slots more than workers, so that each worker has a segment while the output is
  // written from another; no more segments than that are in flight.
  const int slotCount = std::min(parallel, options.threads + 2);
  std::int64_t longest = 0;
  for (const Segment& s : plan) {
    if (s.parallel) longest = std::max(longest, s.end - s.begin);
  }
  const Dictionary* dictionary = lookup != nullptr ? &lookup->shared_dictionary() : nullptr;
  std::vector<std::unique_ptr<Slot>> slots;
  for (int i = 0; i < slotCount; ++i) {
    slots.push_back(
        std::make_unique<Slot>(dictionary, static_cast<std::size_t>(longest), shared.inMemory()));
  }
  // Declared after the slots: the pool is gone, its jobs done, before their slots go.
  WorkerPool pool(std::min(options.threads, parallel));
  if (pool.size() == 0) return std::nullopt;

  Encoder encoder(input, output, options, lookup, reporter, nullptr);
  encoder.beginRun();
  SegmentQueue queue(plan, slots, pool, shared, options);
  for (const std::unique_ptr<Slot>& slot : slots) queue.refill(*slot, encoder.carried());

  int rescans = 0;
  std::size_t nextSlot = 0;
  try {
    for (const Segment& segment : plan) {
      if (!segment.parallel) {
        encoder.scanRange(segment.begin, segment.end);
        continue;
      }
      Slot& slot = *slots[nextSlot];
      nextSlot = (nextSlot + 1) % slots.size();
      slot.done.wait();
      if (holds(slot, encoder)) {
        take_segment(slot, encoder, reporter);
      } else {
        encoder.scanRange(segment.begin, segment.end);
        ++rescans;
      }
      queue.refill(slot, encoder.carried());
    }
  } catch (...) {
    // No job may outlive the slots it writes to.
    for (const std::unique_ptr<Slot>& slot : slots) slot->done.settle();
    throw;
  }
  EncodeResult result = encoder.endRun();
  result.workerSegments = parallel;
  result.rescans = rescans;
  return result;
}

}  // namespace zok
