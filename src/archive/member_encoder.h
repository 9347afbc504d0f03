// The transform of an archive's members on one thread, one member after another, keeping
// from member to member what each would otherwise build anew: the dictionary's word cache
// and the option trials' compressor.
#pragma once

#include <zok/zok.h>

#include <cstddef>
#include <memory>
#include <string>

#include "archive/archive_writer.h"
#include "archive/member_layout.h"
#include "common/free_list.h"

namespace zok::archiving {

// One member as it goes into the frame: its head, then its payload. When the choice waits
// for the frame's context, original holds the stored form beside the transformed payload.
struct EncodedMember {
  MemberHead head;
  std::string payload;
  std::string original;
};

// The levels whose members are chosen for at full cost; below them, trials and zstd's jobs
// are sized for speed.
inline constexpr int kStrongLevelsFrom = 10;

// Whether a member's kind is chosen in the frame's context (the strong levels), from the
// two forms the encoder keeps, rather than by its sample alone.
bool chosen_in_context(const ArchiveOptions& settings);

// Buffers of members done with, kept with their pages for the next members, from any
// thread: a new buffer for each member cost as many page faults as bytes it held.
class SpareBuffers {
 public:
  // Buffers of room bytes: a member read, with the byte past it, or its payload.
  explicit SpareBuffers(std::size_t room) : room_(room) {}
  // An empty buffer with room reserved.
  std::string take();
  void give(std::string&& buffer);

 private:
  const std::size_t room_;
  core::FreeList<std::string> idle_;
};

class MemberEncoder {
 public:
  MemberEncoder(const ArchiveOptions& settings, SpareBuffers& spares);
  ~MemberEncoder();
  MemberEncoder(const MemberEncoder&) = delete;
  MemberEncoder& operator=(const MemberEncoder&) = delete;

  // The member's switches chosen on a sample of it, and the member transformed with them
  // or stored; the same bytes as a new encoder would give. The payload is written into a
  // spare buffer, and the original's buffer is given back when it is not kept.
  EncodedMember encode(std::string original);

 private:
  struct Tools;
  PayloadChoice choose(const std::string& original);
  const ArchiveOptions& settings_;
  SpareBuffers& spares_;
  std::unique_ptr<Tools> tools_;
};

// The encoders of one archive, lent to the members in work, so that none is used by two
// threads at once and each is made only when all the others are out.
class MemberEncoders {
 public:
  MemberEncoders(const ArchiveOptions& settings, SpareBuffers& spares)
      : settings_(settings), spares_(spares) {}
  EncodedMember encode(std::string original);

 private:
  const ArchiveOptions& settings_;
  SpareBuffers& spares_;
  core::FreeList<std::unique_ptr<MemberEncoder>> idle_;
};

}  // namespace zok::archiving
