#pragma once

// For the few functions of the innermost decoding loops that must be inlined
// into it, so that the loop's state can stay in registers.
#if defined(__GNUC__) || defined(__clang__)
#define DEMOMEND_FORCE_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define DEMOMEND_FORCE_INLINE __forceinline
#else
#define DEMOMEND_FORCE_INLINE inline
#endif
