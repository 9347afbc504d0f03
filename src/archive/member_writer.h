// Makes one zokz archive of an input read in pieces: an input of at most one member as
// layout 1 (the bytes make_archive writes), a larger one as layout 2, whose members are
// transformed on workers while the next are read and compressed into one zstd frame in
// order. Memory holds a few members per thread, whatever the input's size.
#pragma once

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"

namespace zok::core {
class SharedPool;
class WorkerPool;
}  // namespace zok::core

namespace zok::archiving {

// The archive goes to write as it is made. pool, when given, runs the members' transforms
// (the threads asked for are then not looked at), so that many inputs share one; without it the
// call makes its own of settings.threads, or works alone for 1. The bytes are the same for
// any pool and any number of threads. memberSize (1 byte to 2^kMostMemberSizeLog) is for tests
// and fuzzers, whose archives of many members must stay small; zokz writes kMemberSize.
ArchiveEntry write_archive(const Reader& read, const Writer& write, const ArchiveOptions& settings,
                           core::WorkerPool* pool = nullptr, std::size_t memberSize = kMemberSize);
// The same, the members transformed on up to settings.threads threads of shared, which is
// started only for an input of members that has more than one to use.
ArchiveEntry write_archive(const Reader& read, const Writer& write, const ArchiveOptions& settings,
                           core::SharedPool& shared, std::size_t memberSize = kMemberSize);

}  // namespace zok::archiving
