// Asks the kernel for huge pages over a large buffer about to be written for the first time.
#pragma once

#include <cstddef>

namespace zok::core {

// The kernel then maps fresh memory 2 MiB at a time instead of 4 KiB, and unmaps it as
// fast: those page faults are most of what writing into fresh memory costs beyond the work
// itself. A hint only, for the whole huge pages inside the range.
void advise_huge_pages(void* begin, std::size_t size);

}  // namespace zok::core
