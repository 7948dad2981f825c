// Writes a small demo of the simple commands, built with the library's own
// writers, to the path given as the only argument.

#include "CommandBuilders.h"
#include "DemoBuilder.h"

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s <output.dem>\n", argc > 0 ? argv[0] : "demomend_sample");
		return 1;
	}

	try
	{
		DemoBuilder demo;
		demo.Header()
			.Command(MakeSyncTick(0))
			.Command(MakeConsoleCommand(1, "echo sample demo"))
			.Command(MakeUserCommand(2, 1, ToBytes({ 0x01, 0x02, 0x03, 0x04, 0x00, 0xff })))
			.Command(MakeConsoleCommand(66, "status"))
			.Command(MakeUserCommand(66, 2, ToBytes({ 0x10, 0x20 })))
			.Stop();
		demo.WriteFile(argv[1]);
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
	return 0;
}
