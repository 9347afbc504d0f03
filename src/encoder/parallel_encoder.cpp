#include "encoder/parallel_encoder.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/random_access.h"
#include "common/segment_buffers.h"
#include "common/segment_plan.h"
#include "common/worker_pool.h"
#include "dictionary/word_lookup.h"
#include "encoder/encoder_inl.h"
#include "encoder/segment_cuts.h"

namespace zok::core {

namespace {

// One segment in flight: what it needs and what its scan left, in buffers that the next
// segments given to the slot reuse. The first worker to use a buffer makes it, so that
// the workers, not the thread that writes the output, take the page faults.
struct Slot {
  Slot(std::size_t longest, bool readsInPlace) : longest(longest), readsInPlace(readsInPlace) {}

  // Fixed when the slot is made.
  const std::size_t longest;  // bytes of the longest segment
  const bool readsInPlace;

  // Written by the writer thread (SegmentQueue::refill) before the job is submitted, then
  // only read until done.
  Segment segment;
  Encoder::Carried assumed;  // the state the worker starts from

  // Written by the worker until done.finish(), then read by the writer after done.wait().
  std::vector<std::uint8_t> input;  // the worker's own: a copy of a segment not read in place
  PooledSink body;
  std::vector<std::uint16_t> decisions;  // handed to the decision coder by the writer, which
                                         // puts an empty log in its place
  std::vector<std::string> messages;
  Encoder::Carried reached;
  std::int64_t reserved = 0;
  std::int64_t lineEnds = 0;
  std::int64_t closestMargin = 0;

  // The hand-over: reset by the writer in refill, finished by the worker (with its failure).
  Completion done;
};

void keep_message(const void* context, const char* text, std::size_t size) {
  auto* messages = static_cast<std::vector<std::string>*>(const_cast<void*>(context));
  messages->emplace_back(text, size);
}

void scan_segment(Slot& slot, const RandomAccessInput& input, const Options& options,
                  WordLookup* lookup) {
  const Segment& segment = slot.segment;
  const std::size_t n =
      static_cast<std::size_t>(segment.end - segment.begin) + Encoder::kSegmentSlack;
  if (!slot.readsInPlace && slot.input.empty())
    slot.input.resize(slot.longest + Encoder::kSegmentSlack);
  const std::uint8_t* bytes = input.view(segment.begin, n, slot.input.data());
  SegmentSource source(bytes, segment.begin,
                       static_cast<std::size_t>(std::min<std::int64_t>(
                           static_cast<std::int64_t>(n), input.size() - segment.begin)),
                       input.size());
  // Bodies of text are shorter than the text; escaped binary bytes may make them longer.
  slot.body.restart(slot.longest + 4096);
  if (slot.decisions.capacity() == 0) slot.decisions.reserve(slot.longest / 4);
  slot.decisions.clear();
  slot.messages.clear();
  const Reporter reporter = Reporter::calling(keep_message, &slot.messages);
  Encoder encoder(source, slot.body, options, lookup, reporter, nullptr);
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
  // dictionary: null without one.
  SegmentQueue(const std::vector<Segment>& plan, WorkerPool& pool,
               std::vector<std::optional<WordLookup>>& lookups, const Dictionary* dictionary,
               const RandomAccessInput& input, const Options& options)
      : plan_(plan),
        pool_(pool),
        lookups_(lookups),
        dictionary_(dictionary),
        input_(input),
        options_(options) {}

  // Hands the next parallel segment, if any, to the slot.
  void refill(Slot& slot, const Encoder::Carried& start) {
    while (next_ < plan_.size() && !plan_[next_].parallel) ++next_;
    if (next_ == plan_.size()) return;
    slot.segment = plan_[next_++];
    slot.assumed =
        slot.segment.begin == 0 ? start : Encoder::after_cut(options_, slot.segment.begin);
    slot.done.reset();
    pool_.submit([&slot, this](int worker) {
      try {
        std::optional<WordLookup>& lookup = lookups_[static_cast<std::size_t>(worker)];
        if (dictionary_ != nullptr && !lookup) {
          lookup.emplace(*dictionary_);
          lookup->prepare_whole_cache();
        }
        scan_segment(slot, input_, options_, lookup ? &*lookup : nullptr);
        slot.done.finish();
      } catch (...) {
        slot.done.finish(std::current_exception());
      }
    });
  }

 private:
  const std::vector<Segment>& plan_;
  WorkerPool& pool_;
  std::vector<std::optional<WordLookup>>& lookups_;  // a word cache for each worker
  const Dictionary* dictionary_;
  const RandomAccessInput& input_;
  const Options& options_;
  std::size_t next_ = 0;
};

// Codes the decision logs, in the order handed in, on a thread of its own: the range coder
// is one chain of divisions that no segment can start on before the one before it ends,
// and the thread that writes the bodies has work of its own. Logs go back, emptied but
// with their pages, to be filled again; no more are in use than were made.
class DecisionCoder {
 public:
  DecisionCoder(Encoder& encoder, int logs, std::size_t capacity) : encoder_(encoder) {
    for (int i = 0; i < logs; ++i) {
      free_.emplace_back();
      free_.back().reserve(capacity);
    }
    thread_ = std::thread([this] { work(); });
  }
  ~DecisionCoder() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  DecisionCoder(const DecisionCoder&) = delete;
  DecisionCoder& operator=(const DecisionCoder&) = delete;

  // An empty log, once one is free.
  std::vector<std::uint16_t> emptyLog() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    std::vector<std::uint16_t> log = std::move(free_.back());
    free_.pop_back();
    return log;
  }
  void code(std::vector<std::uint16_t>&& log) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(log));
    }
    changed_.notify_all();
  }
  // Every log handed in coded; the coder is the encoder's own again.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void work() {
    for (;;) {
      std::vector<std::uint16_t> log;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty() || failure_) return;
        log = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        encoder_.replay(log);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
      }
      log.clear();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(log));
      }
      changed_.notify_all();
    }
  }

  Encoder& encoder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint16_t>> queue_;
  std::vector<std::vector<std::uint16_t>> free_;
  bool closing_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// The worker's segment as it stands, when it started from the true state: it counted the
// reserved bytes before it as none, so an escaped binary byte whose stretch it left closed
// might open one with the true count.
bool holds(const Slot& slot, const Encoder& encoder) {
  if (!(slot.assumed == encoder.carried())) return false;
  return slot.closestMargin == INT64_MIN || slot.closestMargin + 2 * encoder.reservedCount() < 0;
}

void take_segment(Slot& slot, Encoder& encoder, DecisionCoder& coder, const Reporter& reporter) {
  encoder.putBody(slot.body.data(), slot.body.size());
  coder.code(std::move(slot.decisions));
  slot.decisions = coder.emptyLog();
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
  const ParallelShare share = parallel_share(plan);
  if (share.segments == 0) return std::nullopt;

  std::vector<std::unique_ptr<Slot>> slots =
      make_slots<Slot>(share, options.threads, shared.inMemory());
  const int workers = std::min(options.threads, share.segments);
  // Made by each worker on its first segment.
  std::vector<std::optional<WordLookup>> lookups(static_cast<std::size_t>(workers));
  // Declared after the slots and caches: the pool is gone, its jobs done, before they go.
  WorkerPool pool(workers);
  if (pool.size() == 0) return std::nullopt;

  Encoder encoder(input, output, options, lookup, reporter, nullptr);
  encoder.beginRun();
  input.reportProgress(0);
  SegmentQueue queue(plan, pool, lookups, lookup ? &lookup->shared_dictionary() : nullptr, shared,
                     options);
  for (const std::unique_ptr<Slot>& slot : slots) queue.refill(*slot, encoder.carried());
  // Every slot holds a log, one is the writer's, one is being coded, one waits.
  DecisionCoder coder(encoder, 3, static_cast<std::size_t>(share.longest) / 4);
  // The writer's own scans: segments too long without a cut, segments scanned again, the
  // last one.
  const auto scanHere = [&](const Segment& segment) {
    std::vector<std::uint16_t> log = coder.emptyLog();
    encoder.logDecisions(&log);
    encoder.scanRange(segment.begin, segment.end);
    encoder.logDecisions(nullptr);
    coder.code(std::move(log));
  };

  int rescans = 0;
  std::size_t nextSlot = 0;
  try {
    for (const Segment& segment : plan) {
      if (!segment.parallel) {
        scanHere(segment);
        continue;
      }
      Slot& slot = *slots[nextSlot];
      nextSlot = (nextSlot + 1) % slots.size();
      slot.done.wait();
      if (holds(slot, encoder)) {
        take_segment(slot, encoder, coder, reporter);
      } else {
        scanHere(segment);
        ++rescans;
      }
      queue.refill(slot, encoder.carried());
      input.reportProgress(segment.end);
    }
    coder.finish();
  } catch (...) {
    // No job may outlive the slots it writes to.
    for (const std::unique_ptr<Slot>& slot : slots) slot->done.settle();
    throw;
  }
  EncodeResult result = encoder.endRun();
  result.workerSegments = share.segments;
  result.rescans = rescans;
  return result;
}

}  // namespace zok::core
