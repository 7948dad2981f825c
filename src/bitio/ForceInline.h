#pragma once

// For the few functions of the innermost decoding loops that must be inlined
// into it, so that the loop's state can stay in registers. Builds under the
// address sanitizer leave the choice to the compiler: forced into every
// instantiation of the delta loops, the instrumented code of all codings
// takes a compiler many minutes for one file, and speed is not what those
// builds are for.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DEMOMEND_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DEMOMEND_SANITIZED_BUILD 1
#endif

#if defined(DEMOMEND_SANITIZED_BUILD)
#define DEMOMEND_FORCE_INLINE inline
#elif defined(__GNUC__) || defined(__clang__)
#define DEMOMEND_FORCE_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define DEMOMEND_FORCE_INLINE __forceinline
#else
#define DEMOMEND_FORCE_INLINE inline
#endif
