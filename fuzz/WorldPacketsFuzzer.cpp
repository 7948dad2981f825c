// The commands that follow a signon, on a world that the signon prepared
// once per process: a small signon of the bench generator's real-shaped kind
// (24 classes of every type and coding of property, their tables flattened,
// string tables, static baselines and event declarations) is decoded at
// start; every input is the stream of commands after it (a packet where a
// few entities enter, then the packets of a game), applied to the world of
// the last input reset in place, which shares the decoded classes and gets
// the signon's messages applied again, with the verifier and an export of
// every kind watching. Mutations thus reach the states after the signon
// instead of breaking a large input early, and an input costs about a
// millisecond under the sanitizers: a signon of hundreds of classes and
// thousands of string table entries, set up again for each, cost twenty.

#include "FuzzSupport.h"
#include "WorldPackets.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz::DiscardConsole();
	fuzz::SetTracing(false);
	fuzz::PreparedWorld::Get();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	fuzz::PreparedWorld::Get().Run(std::span(reinterpret_cast<const std::byte*>(data), size));
	return 0;
}
