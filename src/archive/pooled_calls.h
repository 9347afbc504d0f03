// The archive calls of <zok/zok.h> between callbacks, with the members' work on a pool that
// the caller keeps for many calls: the inputs of one zokz run share it, and an input that
// needs no threads wakes none of it.
#pragma once

#include <zok/zok.h>

namespace zok::core {
class SharedPool;
}

namespace zok::archiving {

// As zok::archive(read, write, options), the members transformed on up to options.threads
// threads of shared.
ArchiveInfo archive_on(core::SharedPool& shared, const ReadFn& read, const WriteFn& write,
                       const ArchiveOptions& options);
// As zok::unarchive(read, write, options), the members decoded on up to options.threads
// threads of shared.
Stats unarchive_on(core::SharedPool& shared, const ReadFn& read, const WriteFn& write,
                   const UnarchiveOptions& options);

}  // namespace zok::archiving
