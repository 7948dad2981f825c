/*
 * Replaces the global operator new and delete so that each new adds one to a shared count, which
 * deletes never lower.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
	uint64_t g_Allocations = 0;
}

uint64_t AllocationCount()
{
	return g_Allocations;
}

void* operator new(std::size_t size)
{
	++g_Allocations;
	// malloc(0) may return null, which would end in the throw below.
	if (void* p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
	std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
	std::free(p);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
	++g_Allocations;
	const std::size_t a = static_cast<std::size_t>(alignment);
	// aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
	if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
		return p;
	throw std::bad_alloc();
}

void operator delete(void* p, std::align_val_t) noexcept
{
	std::free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
	std::free(p);
}
