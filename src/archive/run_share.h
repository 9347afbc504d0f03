// What the archive calls of one run share: the pool for the members of its inputs, a decoder
// for each thread of it, and the tools of the threads that restore the inputs themselves,
// each kept from one input to the next with its tables, words and buffers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "archive/member_decoder.h"
#include "common/worker_pool.h"

namespace zok::archiving {

class RunShare {
 public:
  // threads: the pool's, started when an input first needs it.
  explicit RunShare(int threads)
      : workerDecoders_(static_cast<std::size_t>(std::max(threads, 0))), pool_(threads) {}

  core::SharedPool& pool() { return pool_; }
  // One for each thread of the pool, each used by its thread alone.
  std::vector<MemberDecoder>& worker_decoders() { return workerDecoders_; }
  ToolStock& tools() { return tools_; }

 private:
  std::vector<MemberDecoder> workerDecoders_;
  ToolStock tools_;
  core::SharedPool pool_;  // last: its threads stop before what they use goes
};

}  // namespace zok::archiving
