// Arbitrary bytes as the message stream of one packet, decoded and applied
// in a world that already holds the sample game's data tables, string
// tables, classes and game event declarations, so that entity, temp entity,
// string table and game event decoding are reached without the fuzzer first
// having to invent valid tables.

#include "FuzzSupport.h"
#include "MessageStreamDemo.h"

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
	static const fuzz::MessageStreamDemo demo;
	// No snapshot, so nothing to repair or write: the pass itself, then its
	// re-encoding.
	fuzz::CheckReencoding(demo.Around(std::span(reinterpret_cast<const std::byte*>(data), size)));
	return 0;
}
