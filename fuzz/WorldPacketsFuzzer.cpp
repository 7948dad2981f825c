// The commands that follow a signon, on a world that the signon prepared
// once per process: a real-shaped signon of the bench's generator (some 300
// classes, their tables flattened, string tables, baselines and event
// declarations) is decoded at start; every input is the stream of commands
// after it, applied to a fresh world that shares the decoded classes and
// gets the signon's messages applied again, with the verifier and an export
// of every kind watching. Mutations thus reach the states after the signon
// instead of breaking a large input early.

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
