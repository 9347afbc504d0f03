// The bytes of a member on its way through the reader, the decoding of its zok file and
// the zstd context it comes out of, each kept from one member (or archive) to the next: a
// buffer's pages are mapped and cleared once, a decoder spells each dictionary word once,
// and a context is made once, not once for each.
#pragma once

#include <zok/zok.h>
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "common/byte_sink.h"
#include "common/free_list.h"
#include "dictionary/word_table.h"

namespace zok::archiving {

// Bytes in a block that grows and is never shrunk: what is not written yet is not
// initialised.
class MemberBytes {
 public:
  char* data() const { return reinterpret_cast<char*>(block_.data()); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return block_.size(); }
  std::string_view view() const { return {data(), size_}; }
  // Room for at least n bytes past the end, the bytes held kept; returns the end.
  char* room(std::size_t n) {
    if (block_.size() - size_ < n) grow(std::max(size_ + n, 2 * block_.size()));
    return data() + size_;
  }
  // At most capacity().
  void resize(std::size_t n) { size_ = n; }

 private:
  void grow(std::size_t capacity);
  core::RawBlock block_;
  std::size_t size_ = 0;
};

// Decodes members one after another, on one thread at a time.
class MemberDecoder {
 public:
  // The original of payload, a zok file, into out (emptied first), with the dictionary it
  // needs (nullptr for none); a file that does not decode is refused as damage, in the
  // decoder's own words.
  void decode(std::string_view payload, const zok::Dictionary* dictionary, MemberBytes& out);

 private:
  core::WordCache& cache_for(const core::WordTable& table);
  const core::WordTable* table_ = nullptr;  // the one cache_ spells from
  std::optional<core::WordCache> cache_;
};

// What a thread keeps for the archives it restores one after another.
class RestoreTools {
 public:
  RestoreTools();
  // The zstd context, ready for a new frame of a window up to 2^windowLogMax bytes. With
  // ContentCheck::Skipped zstd does not take its content checksum: for a frame whose every
  // byte the caller checks itself.
  enum class ContentCheck { Zstd, Skipped };
  ZSTD_DCtx* context(int windowLogMax, ContentCheck check = ContentCheck::Zstd);
  // Whether a buffer has grown past what is worth keeping for the next input (an archive of
  // one payload made by an earlier zokz is held whole).
  bool oversized() const;
  MemberDecoder decoder;
  MemberBytes input;     // the archive as read
  MemberBytes block;     // what zstd gives of a frame
  MemberBytes restored;  // a payload's original

 private:
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context_;
};

// Tools handed from one restore to the next: each restore takes a set for its thread and
// gives it back at its end, so that inputs restored at once each have their own.
class ToolStock {
 public:
  std::unique_ptr<RestoreTools> take();
  // Oversized tools are dropped.
  void give(std::unique_ptr<RestoreTools> tools);

 private:
  core::FreeList<std::unique_ptr<RestoreTools>> free_;
};

}  // namespace zok::archiving
