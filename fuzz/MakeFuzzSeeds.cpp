// Writes the seed corpora of the fuzz targets, built with the project's own
// writers, into the folder given as the only argument:
//   demo/            whole demos, for the two per-file pass targets, the
//                    crafted shapes of HostileDemos.h among them
//   message_stream/  packet blocks for the message stream target
//   world/           the commands after the small real-shaped signon of
//                    the world-packets target: its first packet, then a
//                    run of the packets after it
//   driver/          command lines and list files for the driver target

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "HostileDemos.h"
#include "MessageStreamDemo.h"
#include "SampleDemos.h"
#include "WorldPackets.h"

#include <cmath>
#include <utility>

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

		// Salvage of complete demos with wrong playback fields, and of
		// fields it cannot set; the repair of a snapshot whose table has no
		// room left (each reaches its line: tests/driver/CraftedDemosTest).
		WriteBytesFile(demos / "playback_fields.dem", demobuilder::PlaybackFieldsDemo(0.015625f, 40, false));
		WriteBytesFile(demos / "playback_nan_interval.dem", demobuilder::PlaybackFieldsDemo(std::nanf(""), 40, true));
		WriteBytesFile(demos / "playback_last_tick.dem", demobuilder::PlaybackFieldsDemo(0.015625f, 0xFFFFFFFF, false));
		WriteBytesFile(demos / "no_room_for_baselines.dem", demobuilder::NoRoomForBaselinesDemo());
		// A message that verification finds different in an array.
		WriteBytesFile(demos / "array_detail.dem", demobuilder::ArrayDetailDemo());

		const fs::path world = root / "world";
		fs::create_directories(world);
		const std::vector<std::vector<std::byte>> chunks = fuzz::PreparedWorld::Get().TailChunks(6, 64);
		for (size_t i = 0; i < chunks.size(); ++i)
			WriteBytesFile(world / ("real_shaped_" + std::to_string(i) + ".bin"), chunks[i]);

		const fs::path driver = root / "driver";
		fs::create_directories(driver);
		using namespace std::string_view_literals;
		const std::pair<const char*, std::string_view> lines[] = {
			{ "list", "-i\0list.txt\0-k\0-e\0exports\n"
										  "a.dem\nsub/b.dem\ncut.dem\n\n# a comment\nmissing.dem\n"sv },
			{ "list_collision", "-i\0list.txt\0-e\0x\n./a.dem\na.dem\n"sv },
			{ "list_nul", "-i\0list.txt\0-k\n\0a.dem\na.dem\0x\n"sv },
			{ "salvage", "-i\0cut.dem\0-o\0out.dem\0-s\0--verify\n"sv },
			{ "export_input", "-i\0a.dem\0-e\0a.dem\n"sv },
			{ "folder", "-i\0sub\0-O\0out\0-q\0-P\0users\n"sv },
			{ "salvage_fields", "-s\0-i\0fields.dem\0-o\0out.dem\n"sv },
			{ "no_room", "-i\0noroom.dem\0-o\0out.dem\n"sv },
			{ "verify_array", "-i\0array.dem\0--verify\n"sv },
			{ "help", "--help\n"sv },
			{ "unknown", "-x\0--bogus=1\0-P\0nothing\n"sv },
		};
		for (const auto& [name, text] : lines)
			WriteBytesFile(driver / (std::string(name) + ".bin"),
				std::span(reinterpret_cast<const std::byte*>(text.data()), text.size()));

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
