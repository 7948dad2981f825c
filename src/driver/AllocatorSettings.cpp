#include "driver/AllocatorSettings.h"

#include <cstdlib> // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace demomend
{
void ConfigureAllocatorForPasses()
{
#if defined(__GLIBC__)
	// The largest threshold the allocator takes: half an arena heap (64 MiB
	// on 64-bit systems). A larger demo's buffers are still mapped of their own.
	mallopt(M_MMAP_THRESHOLD, 32 << 20);
	// Freed memory at the top of a heap is kept however much it is; the
	// process ends after its batch, and its peak is reached anyway.
	mallopt(M_TRIM_THRESHOLD, 1 << 30);
	// A new arena heap is made usable whole at once (it is clamped to the
	// heap's size) rather than a page at a time as its top grows; the main
	// heap grows in steps of this much. Untouched pages cost no memory.
	mallopt(M_TOP_PAD, 64 << 20);
#endif
}
} // namespace demomend
