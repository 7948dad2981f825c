// Writes every crafted demo shape of HostileDemos.h into the folder given,
// as <shape>.dem at its measured size (or at the count given second, for
// every shape), for timed runs of the tool.

#include "DemoBuilder.h"
#include "HostileDemos.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace demomend;

int main(int argc, char* argv[])
{
	if (argc != 2 && argc != 3)
	{
		std::fprintf(stderr, "usage: %s <folder> [count]\n", argc > 0 ? argv[0] : "demomend_hostile_demos");
		return 1;
	}
	try
	{
		const std::filesystem::path folder(argv[1]);
		std::filesystem::create_directories(folder);
		for (const demobuilder::HostileShape& shape : demobuilder::HostileShapes())
		{
			const uint32_t count = argc == 3 ? static_cast<uint32_t>(std::stoul(argv[2])) : shape.m_Full;
			const std::vector<std::byte> bytes = shape.m_Build(count);
			WriteBytesFile(folder / (std::string(shape.m_Name) + ".dem"), bytes);
			std::printf("%s%s%s%s: %zu bytes\n", shape.m_Name, shape.m_Options ? " (" : "",
				shape.m_Options ? shape.m_Options : "", shape.m_Options ? ")" : "", bytes.size());
		}
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
	return 0;
}
