// The per-file pass on arbitrary bytes, with no print flag set; a demo it
// accepts must also be written back in a form it accepts, and what salvage
// keeps of a demo it refuses must be accepted too.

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
	const std::span bytes(reinterpret_cast<const std::byte*>(data), size);
	if (fuzz::RunDemo(bytes))
		fuzz::CheckReencoding(bytes);
	else
		fuzz::CheckSalvage(bytes);
	return 0;
}
