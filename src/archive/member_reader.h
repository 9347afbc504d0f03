// Restores zokz archives read in pieces: layout 2 member by member (decompressed in order,
// the members decoded on workers, each written when it has passed its checks), layout 3
// (one member) and plain zstd frames as the in-memory reader restores them, layout 1 through
// its spools (layout1_reader.h). Memory holds a few members per thread, whatever the input's
// size.
#pragma once

#include <cstdint>

#include "archive/archive_reader.h"

namespace zok::core {
class WorkerPool;
}  // namespace zok::core

namespace zok::archiving {

class RunShare;

// The original bytes of every archive that read gives, in order, to write. Throws Refusal on
// the first check that fails: what was written before belongs to members that passed theirs
// (a caller that keeps nothing unless the call returns, keeps nothing unchecked). pool, when
// given, decodes the members (the threads asked for are then not looked at). Returns the bytes
// read.
std::uint64_t restore_stream(const Reader& read, const DictionarySource& dictionary,
                             const RestoreSettings& settings, const Writer& write,
                             core::WorkerPool* pool = nullptr);
// The same with what the restores of a run share: the members decoded on up to
// settings.threads threads of its pool, which is started only for an archive of members that
// has more than one to use, and the decoders and zstd contexts kept from earlier inputs.
std::uint64_t restore_stream(const Reader& read, const DictionarySource& dictionary,
                             const RestoreSettings& settings, const Writer& write, RunShare& share);

}  // namespace zok::archiving
