// Writes the short match of the sample world (demobuilder::MatchDemo: players
// who move, die and chat) to the path given as the only argument; the
// examples run on it.

#include "DemoBuilder.h"
#include "SampleDemos.h"

#include <cstdio>

int main(int argc, char* argv[])
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s <output.dem>\n", argc > 0 ? argv[0] : "demomend_match_demo");
		return 1;
	}
	return WriteDemoProgram(argv[1], demobuilder::MatchDemo);
}
