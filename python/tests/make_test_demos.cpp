// Writes a demo of the builder's sample game for the Python module's tests:
// make_test_demos every_kind PATH (something of every kind of record).

#include "SampleDemos.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

int main(int argc, char* argv[])
{
	if (argc != 3 || std::strcmp(argv[1], "every_kind") != 0)
	{
		std::fprintf(stderr, "usage: %s every_kind PATH\n", argc > 0 ? argv[0] : "make_test_demos");
		return 1;
	}
	try
	{
		const std::vector<std::byte> bytes = demobuilder::EveryKindDemo();
		std::ofstream file(argv[2], std::ios::binary);
		file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		file.close();
		if (!file)
		{
			std::fprintf(stderr, "cannot write %s\n", argv[2]);
			return 1;
		}
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
	return 0;
}
