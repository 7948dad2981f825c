// The per-file pass on arbitrary bytes with -P net, demo, vars, stringtables
// and users: the traces convert and print every field they meet, with
// failures of their own. The text goes nowhere. The lowest bit of the first
// byte (in the header's stamp, which decoding never looks at) adds -P raw;
// the next bit has a JSON Lines export of everything listen to the pass.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz::DiscardConsole();
	fuzz::SetTracing(true);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	fuzz::SetRawTracing(size > 0 && (data[0] & 1) != 0);
	const std::span bytes(reinterpret_cast<const std::byte*>(data), size);
	if (size > 0 && (data[0] & 2) != 0)
		fuzz::RunDemoExporting(bytes);
	else
		fuzz::RunDemo(bytes);
	return 0;
}
