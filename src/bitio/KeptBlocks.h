#pragma once

#include <cstddef>

namespace demomend
{
// Large blocks of memory (a demo's bytes, a pass's output) that a thread
// keeps, one of each kind, for the next pass it runs: a block as large again
// from the allocator would be a fresh mapping whose every page faults on its
// first touch, and whose unmapping makes every core running a thread of the
// process drop its address translations. A block is reused only for a
// request of at least half its size, and a large request that it does not
// fit frees it first, so that a thread holds little more than its largest
// pass needs. Every thread has its own: no lock. A thread's blocks are freed
// when it ends.
class KeptBlocks
{
public:
	enum class Kind
	{
		Input,  // a demo's bytes
		Output, // a pass's output
		Count,
	};

	// Blocks smaller than this go straight to the allocator.
	static constexpr size_t MinimumSize = size_t(1) << 20;

	// A block of at least `bytes` (the kept one, or a new one), zeroed if
	// asked; `size` is set to its size. Throws std::bad_alloc.
	static void* Take(Kind kind, size_t bytes, size_t& size, bool zeroed);
	// A block of Take's (or of malloc, calloc or realloc) of `size` bytes
	// back: kept if it is large enough and larger than the one kept, else
	// freed. Any thread may give back any block.
	static void Give(Kind kind, void* block, size_t size) noexcept;
};
} // namespace demomend
