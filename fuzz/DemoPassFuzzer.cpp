// The per-file pass on arbitrary bytes, with no print flag set.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz::DiscardConsole();
	fuzz::SetTracing(false);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	fuzz::RunDemo(std::span(reinterpret_cast<const std::byte*>(data), size), true);
	return 0;
}
