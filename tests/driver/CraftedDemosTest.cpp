// The crafted demos of the builder that the fuzz targets are seeded with to
// reach lines no ordinary demo reaches: each through the tool, with the
// options its seed runs it with, prints the line it is made for.

#include "DemoBuilder.h"
#include "HostileDemos.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace demomend;

TEST(CraftedDemos, ReachTheLinesTheyAreMadeFor)
{
	struct Case
	{
		const char* m_Name;
		std::function<std::vector<std::byte>()> m_Build;
		std::vector<std::string> m_Options;
		int m_Status;
		std::vector<std::string> m_Lines; // each printed, whole
		bool m_Written;                   // the output demo
	};
	const Case cases[] = {
		{ "salvage sets the playback fields of a complete demo",
			[] { return demobuilder::PlaybackFieldsDemo(0.015625f, 40, false); }, { "-s" }, 0,
			{ "Set the header's playback ticks to 40 (was 0)", "Set the header's playback time to 0.625 s (was 0 s)" },
			true },
		{ "the repair has no room left in the baseline table", [] { return demobuilder::NoRoomForBaselinesDemo(); },
			{}, 0,
			{ "Warning: the \"instancebaseline\" table holds at most 2 entries; no room is left for the static "
			  "baselines of 2 server classes: 2 (CTEEffect), 3 (CLocalInfo)" },
			false },
		{ "verification describes an array's value", [] { return demobuilder::ArrayDetailDemo(); }, { "--verify" }, 3,
			// The element's 9-bit length 5 and its five bytes, coded again as
			// the length 2 and "ab".
			{ "Verify: different: command 2, tick 1, svc_PacketEntities, entity 1: DT_Names.m_Names (DT_Names), "
			  "SendPropType::Array flags 0x0000, 255 bits, at most 4 elements, at bit 26: value [1: \"ab\"/5], "
			  "recorded 1001010000001000011001000110000000001100011000100110, encoded "
			  "1000100000001000011001000110" },
			false },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		TempDir dir;
		const fs::path demo = dir / "crafted.dem";
		const fs::path output = dir / "out.dem";
		WriteBytesFile(demo, c.m_Build());
		std::vector<std::string> args{ "-i", demo.string(), "-o", output.string() };
		args.insert(args.end(), c.m_Options.begin(), c.m_Options.end());
		const ToolResult result = RunTool(args);
		EXPECT_EQ(result.m_Status, c.m_Status) << result.m_Out << result.m_Err;
		for (const std::string& line : c.m_Lines)
			EXPECT_NE(result.m_Out.find(line + "\n"), std::string::npos) << line << "\n" << result.m_Out;
		EXPECT_EQ(fs::exists(output), c.m_Written) << result.m_Out;
	}
}
