#include "bitio/KeptBlocks.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace demomend
{
namespace
{
	constexpr size_t HugePage = size_t(2) << 20;

	struct Kept
	{
		void* m_Block;
		size_t m_Size;
	};

	// Plain data, so that it stays usable while the thread ends: a block
	// given back by a destructor that runs after the releaser below (or, on
	// the main thread, by a static object's) is freed then, not kept.
	struct ThreadBlocks
	{
		Kept m_Kept[size_t(KeptBlocks::Kind::Count)];
		bool m_Ended;
	};
	constinit thread_local ThreadBlocks t_Blocks{};

	// Made on the first block a thread keeps; frees its blocks when the
	// thread ends.
	struct Releaser
	{
		bool m_Made = true;
		~Releaser()
		{
			for (Kept& kept : t_Blocks.m_Kept)
				std::free(kept.m_Block);
			t_Blocks = {};
			t_Blocks.m_Ended = true;
		}
	};
	thread_local Releaser t_Releaser;
}

void* KeptBlocks::Take(Kind kind, size_t bytes, size_t& size, bool zeroed)
{
	Kept& kept = t_Blocks.m_Kept[size_t(kind)];
	if (kept.m_Block && bytes >= MinimumSize && bytes <= kept.m_Size && kept.m_Size / 2 <= bytes)
	{
		void* block = kept.m_Block;
		size = kept.m_Size;
		kept = {};
		if (zeroed)
			std::memset(block, 0, size);
		return block;
	}
	// A kept block that does not fit a large request is not held beside
	// the new one.
	if (bytes >= MinimumSize && kept.m_Block)
	{
		std::free(kept.m_Block);
		kept = {};
	}
#if defined(__linux__)
	if (bytes >= HugePage)
	{
		// Aligned to a huge page, and the whole huge pages of it marked for
		// them where the system has them: a fresh block then faults in a
		// page for every 2 MiB rather than for every 4 KiB.
		void* block = nullptr;
		if (posix_memalign(&block, HugePage, bytes) != 0 || !block)
			throw std::bad_alloc();
		(void)madvise(block, bytes / HugePage * HugePage, MADV_HUGEPAGE);
		if (zeroed)
			std::memset(block, 0, bytes);
		size = bytes;
		return block;
	}
#endif
	const size_t asked = bytes ? bytes : 1;
	void* block = zeroed ? std::calloc(asked, 1) : std::malloc(asked);
	if (!block)
		throw std::bad_alloc();
	size = bytes;
	return block;
}

void KeptBlocks::Give(Kind kind, void* block, size_t size) noexcept
{
	Kept& kept = t_Blocks.m_Kept[size_t(kind)];
	if (!block || size < MinimumSize || size <= kept.m_Size || t_Blocks.m_Ended)
	{
		std::free(block);
		return;
	}
	(void)t_Releaser.m_Made; // frees the blocks when the thread ends
	std::free(kept.m_Block);
	kept = { block, size };
}
} // namespace demomend
