// Compiler hints that the hot loops rely on, spelled once for every compiler.
#pragma once

// For the steps of a token loop that must be inlined for the loop's state to stay in
// registers, where the compiler's own judgement would leave a call.
#if defined(__GNUC__)
#define ZOK_HOT_INLINE [[gnu::always_inline]] inline
#else
#define ZOK_HOT_INLINE inline
#endif
