// Writes the short match of the sample world (demobuilder::MatchDemo: players
// who move, die and chat) to the path given as the only argument; the
// examples run on it.

#include "SampleDemos.h"

#include <cstdio>
#include <exception>
#include <fstream>

int main(int argc, char* argv[])
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s <output.dem>\n", argc > 0 ? argv[0] : "demomend_match_demo");
		return 1;
	}
	try
	{
		const std::vector<std::byte> bytes = demobuilder::MatchDemo();
		std::ofstream file(argv[1], std::ios::binary);
		file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		file.close();
		if (!file)
		{
			std::fprintf(stderr, "cannot write %s\n", argv[1]);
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
