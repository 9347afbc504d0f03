// The archive calls of <zok/zok.h> between callbacks, sharing what the calls of one run can
// share: the members' work on a pool of its threads, and the restore's decoders and zstd
// contexts kept from one input to the next. The inputs of one zokz run share it; an input
// that needs no threads wakes none of them.
#pragma once

#include <zok/zok.h>

#include <memory>
#include <string_view>

namespace zok::archiving {

class RunShare;
struct RunShareEnd {
  void operator()(RunShare* share) const;
};
using RunSharePtr = std::unique_ptr<RunShare, RunShareEnd>;

// For the calls of a run, on a pool of up to threads threads.
RunSharePtr make_run_share(int threads);

// As zok::archive(read, write, options), the members transformed on up to options.threads
// threads of the share's pool.
ArchiveInfo archive_on(RunShare& share, const ReadFn& read, const WriteFn& write,
                       const ArchiveOptions& options);
// Whether an archive that starts with these bytes (13 of them are enough) holds members,
// which a restore decodes on threads, however small the archive is.
bool starts_with_members(std::string_view start);

// As zok::unarchive(read, write, options), the members decoded on up to options.threads
// threads of the share's pool.
Stats unarchive_on(RunShare& share, const ReadFn& read, const WriteFn& write,
                   const UnarchiveOptions& options);

}  // namespace zok::archiving
