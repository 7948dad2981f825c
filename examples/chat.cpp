// Prints one line per chat line: tick, sender (empty if none) and text,
// separated by tabs. Usage: chat <demo>
#include "demomend/Demo.h"

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: chat <demo>\n");
		return 1;
	}
	try
	{
		demomend::Demo demo = demomend::Demo::Open(argv[1]);
		demo.Events().OnChat([](const demomend::ChatLine& line) {
			std::printf("%d\t%s\t%s\n", line.m_Tick, line.m_Sender.value_or("").c_str(), line.m_Text.c_str());
		});
		demo.Run();
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
	return 0;
}
