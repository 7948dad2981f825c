// Writes the seed corpora of the fuzz targets, built with the project's own
// writers, into the folder given as the only argument:
//   demo/            whole demos, for the two per-file pass targets, the
//                    crafted shapes of HostileDemos.h among them
//   message_stream/  packet blocks for the message stream target

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "HostileDemos.h"
#include "MessageStreamDemo.h"
#include "SampleDemos.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

using namespace demomend;

namespace fs = std::filesystem;

int main(int argc, char* argv[])
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s <seed folder>\n", argc > 0 ? argv[0] : "demomend_fuzz_seeds");
		return 1;
	}

	try
	{
		const fs::path root(argv[1]);
		const fs::path demos = root / "demo";
		const fs::path streams = root / "message_stream";
		fs::create_directories(demos);
		fs::create_directories(streams);

		const std::vector<std::byte> everyKind = demobuilder::EveryKindDemo();
		WriteBytesFile(demos / "every_kind.dem", everyKind);
		// Cut short inside its last commands, as an interrupted recording
		// is, for the salvage of what comes before the cut; and with more
		// after its dem_stop than a stop's tick.
		WriteBytesFile(demos / "every_kind_cut.dem", std::span(everyKind).first(everyKind.size() - 40));
		std::vector<std::byte> trailing = everyKind;
		trailing.insert(trailing.end(), 24, std::byte{ 0x02 });
		WriteBytesFile(demos / "every_kind_trailing.dem", trailing);

		DemoBuilder simple;
		simple.Header()
			.Command(MakeSyncTick(0))
			.Command(MakeConsoleCommand(1, "echo sample demo"))
			.Command(MakeUserCommand(2, 1, ToBytes({ 0x01, 0x02, 0x03, 0x04, 0x00, 0xff })))
			.Stop();
		WriteBytesFile(demos / "simple_commands.dem", simple.Bytes());

		DemoBuilder empty;
		empty.Header().Stop();
		WriteBytesFile(demos / "empty.dem", empty.Bytes());

		// The crafted shapes that ask for memory or time out of proportion
		// to their size, in their small forms.
		for (const demobuilder::HostileShape& shape : demobuilder::HostileShapes())
			WriteBytesFile(demos / ("hostile_" + std::string(shape.m_Name) + ".dem"), shape.m_Build(shape.m_Small));

		const fuzz::MessageStreamDemo around;
		for (const auto& [name, block] : demobuilder::SampleMessageStreams())
		{
			WriteBytesFile(streams / (name + ".bin"), block);
			WriteBytesFile(demos / ("world_" + name + ".dem"), around.Around(block));
		}
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
	return 0;
}
