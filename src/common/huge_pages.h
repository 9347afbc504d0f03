// Asking the kernel for huge pages under large buffers of fresh memory.
#pragma once

#include <cstddef>

namespace zok::core {

// Large buffers ask for huge pages: the kernel then maps fresh memory 2 MiB at a time
// instead of 4 KiB, and those page faults are most of what writing into fresh memory
// costs beyond the transform. A hint only, for the whole huge pages inside the range.
void advise_huge_pages(void* begin, std::size_t size);

}  // namespace zok::core
