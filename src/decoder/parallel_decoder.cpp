#include "decoder/parallel_decoder.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "common/codeword.h"
#include "common/random_access.h"
#include "common/segment_buffers.h"
#include "common/segment_plan.h"
#include "common/worker_pool.h"
#include "container/container.h"
#include "decoder/output_stage_inl.h"
#include "decoder/write_behind.h"

namespace zok::core {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
// Body bytes a segment's last token may read past its end.
constexpr std::int64_t kSegmentSlack = 8;
// The longest segment of a decode, shorter than the shared rule's: every worker starts at
// once on a first segment with cold caches, and the writing thread, which has every line
// end of the file to decide, waits for them in order; short ones come sooner.
constexpr std::int64_t kLongestDecodeSegment = 256 * 1024;

// A token surely ends before `at` and another starts there, outside raw stretches: with
// the dictionary, after a codeword byte and a final-symbol byte (the end of a word, whether
// the byte before began it, ended a word of its own or was escaped) and before another
// codeword byte; without it, after two small letters, which are never escaped.
bool token_boundary(const ByteTables& tables, bool useDictionary, const std::uint8_t* at) {
  if (!useDictionary) return is_lower(at[-2]) && is_lower(at[-1]);
  const auto word = [&](int b) { return tables.addSymbols[b] != 0; };
  return word(at[-2]) && word(at[-1]) && !continues_codeword(tables.codeword2sym[at[-1]]) &&
         word(at[0]);
}

// The first cut in [from, until], before the end of the body, or -1.
std::int64_t find_body_cut(const RandomAccessInput& input, const ByteTables& tables,
                           bool useDictionary, std::int64_t bodyEnd, std::int64_t from,
                           std::int64_t until) {
  until = std::min(until, bodyEnd - 1);
  from = std::max<std::int64_t>(from, kHeaderSize + 2);
  std::unique_ptr<std::uint8_t[]> buffer;
  if (!input.inMemory()) buffer.reset(new std::uint8_t[kReadBlock]);
  while (from <= until) {
    const std::int64_t blockStart = from - 2;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(kReadBlock, until + 1 - blockStart));
    const std::uint8_t* bytes = input.view(blockStart, want, buffer.get());
    for (std::size_t i = 2; i < want; ++i) {
      if (token_boundary(tables, useDictionary, bytes + i))
        return blockStart + static_cast<std::int64_t>(i);
    }
    from = blockStart + static_cast<std::int64_t>(want);
  }
  return -1;
}

// One segment in flight, in buffers that the next segments given to the slot reuse.
struct Slot {
  Slot(std::size_t longest, bool readsInPlace) : longest(longest), readsInPlace(readsInPlace) {}

  // Fixed when the slot is made.
  const std::size_t longest;  // bytes of the longest segment
  const bool readsInPlace;

  // Written by the writer thread (SegmentQueue::refill) before the job is submitted.
  Segment segment;

  // Written by the worker until done.finish(), then read by the writer after done.settle().
  RawBlock input;  // the worker's own: a copy of a segment not read in place
  PooledSink output;
  SegmentEvents events;
  SegmentEnd end;
  bool failed = false;  // the writer decodes it again, and meets any fault in its place

  // The hand-over: reset by the writer in refill, finished by the worker.
  Completion done;
  // Its output, lent to the sink: finished by the sink's thread once written, waited for
  // by the worker before it decodes into the slot again.
  Completion written;
};

struct Job {
  const RandomAccessInput& input;
  const Options& options;
  const WordTable* words;
  std::int64_t bodyEnd;
  bool useEOLcoding;
};

void decode_segment(Slot& slot, const Job& job, WordCache* cache) {
  const Segment& segment = slot.segment;
  const std::size_t n =
      static_cast<std::size_t>(std::min(segment.end + kSegmentSlack, job.bodyEnd) - segment.begin);
  if (!slot.readsInPlace) slot.input.reserve(slot.longest + kSegmentSlack);
  const std::uint8_t* bytes = job.input.view(segment.begin, n, slot.input.data());
  SegmentSource source(bytes, segment.begin, n, job.input.size());
  // Texts come out about twice as long as their bodies.
  slot.output.restart(2 * slot.longest + 4096);
  Decoder decoder(source, slot.output, job.options, job.words, Reporter::silent(), cache);
  slot.end =
      decoder.decodeSegment(segment.begin, segment.end, job.bodyEnd, job.useEOLcoding, slot.events);
}

// The segments the workers decode, in order, and the slots they go to.
class SegmentQueue {
 public:
  SegmentQueue(const std::vector<Segment>& plan, WorkerPool& pool,
               std::vector<std::optional<WordCache>>& caches, const Job& job)
      : plan_(plan), pool_(pool), caches_(caches), job_(job) {}

  void refill(Slot& slot) {
    while (next_ < plan_.size() && !plan_[next_].parallel) ++next_;
    if (next_ == plan_.size()) return;
    slot.segment = plan_[next_++];
    slot.done.reset();
    pool_.submit([&slot, this](int worker) {
      try {
        slot.written.settle();
        std::optional<WordCache>& cache = caches_[static_cast<std::size_t>(worker)];
        if (job_.words != nullptr && !cache) cache.emplace(*job_.words, true);
        decode_segment(slot, job_, cache ? &*cache : nullptr);
        slot.failed = false;
      } catch (...) {
        slot.failed = true;
      }
      slot.done.finish();
    });
  }

 private:
  const std::vector<Segment>& plan_;
  WorkerPool& pool_;
  std::vector<std::optional<WordCache>>& caches_;  // a word cache for each worker
  const Job& job_;
  std::size_t next_ = 0;
};

DecodeResult decode_segments(ByteSource& input, WriteBehindSink& sink,
                             std::vector<std::unique_ptr<Slot>>& slots, const Options& options,
                             const WordTable* words, const Reporter& reporter) {
  Decoder decoder(input, sink, options, words, reporter);
  TokenState s = decoder.startBody(options.useEOLcoding);
  const RandomAccessInput shared(input);
  if (!shared.valid()) return decoder.finishBody(s);
  const std::int64_t bodyEnd = decoder.bodyEndOffset();
  const std::int64_t length = segment_length(bodyEnd - kHeaderSize, options.threads,
                                             options.segmentBytes, kLongestDecodeSegment);
  const ByteTables& tables = byte_tables(options.useDictionary);
  std::vector<Segment> plan = plan_segments_between(
      kHeaderSize, bodyEnd, length, [&](std::int64_t from, std::int64_t until) {
        return find_body_cut(shared, tables, options.useDictionary, bodyEnd, from, until);
      });
  const ParallelShare share = parallel_share(plan);
  if (share.segments == 0) return decoder.finishBody(s);

  slots = make_slots<Slot>(share, options.threads, shared.inMemory());
  const int workers = std::min(options.threads, share.segments);
  std::vector<std::optional<WordCache>> caches(static_cast<std::size_t>(workers));
  const Job job{shared, options, words, bodyEnd, s.useEOLcoding};
  // Declared after the caches, and the slots outlive it: the pool is gone, its jobs done,
  // before they go.
  WorkerPool pool(workers);
  if (pool.size() == 0) return decoder.finishBody(s);
  SegmentQueue queue(plan, pool, caches, job);
  for (const std::unique_ptr<Slot>& slot : slots) queue.refill(*slot);

  std::size_t nextSlot = 0;
  int rescans = 0;
  try {
    for (const Segment& segment : plan) {
      if (segment.end == bodyEnd) break;  // the last one is finishBody's
      if (!segment.parallel) {
        decoder.decodeUntil(s, segment.end);
        continue;
      }
      Slot& slot = *slots[nextSlot];
      nextSlot = (nextSlot + 1) % slots.size();
      slot.done.settle();
      if (!slot.failed && decoder.continuesInto(s, slot.end)) {
        decoder.takeSegment(s, slot.end, slot.output.data(), slot.events, sink);
        sink.release(slot.written);
      } else {
        decoder.decodeUntil(s, segment.end);
        ++rescans;
      }
      queue.refill(slot);
      input.reportProgress(decoder.position(s));
    }
  } catch (...) {
    // No job may outlive the slots it writes to.
    for (const std::unique_ptr<Slot>& slot : slots) slot->done.settle();
    throw;
  }
  DecodeResult result = decoder.finishBody(s);
  result.workerSegments = share.segments;
  result.rescans = rescans;
  return result;
}

}  // namespace

DecodeResult decode_in_parallel(ByteSource& input, ByteSink& output, const Options& options,
                                const WordTable* words, const Reporter& reporter) {
  // In this order, so that the sink's thread is gone before the slots it writes from.
  std::vector<std::unique_ptr<Slot>> slots;
  WriteBehindSink sink(output);
  try {
    return decode_segments(input, sink, slots, options, words, reporter);
  } catch (...) {
    // Every byte restored before the failure reaches the output, as in the serial decode;
    // a write that failed before it is the failure to report.
    std::exception_ptr failure = std::current_exception();
    try {
      sink.drain();
    } catch (...) {
      failure = std::current_exception();
    }
    std::rethrow_exception(failure);
  }
}

}  // namespace zok::core
