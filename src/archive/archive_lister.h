// Lists zokz archives read forward, for -l: their own frames are read, and of their zstd
// frames only the frame's and its blocks' headers, the rest skipped (by a seek where the
// input allows), so that an archive of gigabytes is listed from a few kilobytes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "archive/archive_reader.h"

namespace zok::archiving {

// Moves the input up to n bytes on without handing them over; returns how many it moved,
// fewer only where the input ends.
using Skipper = std::function<std::uint64_t(std::uint64_t n)>;

// What list_archives() gives for the bytes that read gives, with the same refusals in the same
// words, but for the payload checksums, which need the payloads read (restoring checks them).
// Without skip, what is not needed is read and dropped.
std::vector<ArchiveEntry> list_forward(const Reader& read, const Skipper& skip);

}  // namespace zok::archiving
