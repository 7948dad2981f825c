// A demo whose command stream stops early (a dem_stop in the middle, say)
// loses what follows: more than the few bytes of a stop's tick are warned
// about, and never silently cut from the input file itself.

#include "driver/ProcessDemo.h"
#include "support/ConsoleCapture.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "SampleDemos.h"

#include <gtest/gtest.h>

using namespace demomend;

namespace fs = std::filesystem;

TEST(BytesAfterStop, WarningIsYellow)
{
	ConsoleCapture capture;
	DemoBuilder demo;
	demo.Header().Command(MakeSyncTick(1)).Stop().Raw(std::vector<std::byte>(9));
	const std::vector<std::byte> bytes = demo.Bytes();
	EXPECT_EQ(ProcessDemoData(ToSharedBytes(bytes), bytes.size(), ""), 0);
	EXPECT_EQ(capture.Raw(), "\x1b[93mWarning: 9 bytes follow the dem_stop at byte 1077, from byte 1078 on; they are not "
							 "part of the demo and are left out of the output\x1b[0m\n");
}

TEST(BytesAfterStop, AreWarnedAboutAndNeverCutFromTheInput)
{
	// The sample demo needs a repair, so it is written; the small one is not.
	const std::vector<std::byte> repaired = demobuilder::EveryKindDemo();
	const std::vector<std::byte> fine =
		DemoBuilder().Header().Command(MakeSyncTick(1)).Command(MakeConsoleCommand(2, "echo")).Stop().Bytes();
	struct Case
	{
		const char* name;
		const std::vector<std::byte>& demo;
		size_t after;
		bool inPlace;
		int status;
		bool warned;
		bool written;
	};
	const Case cases[] = {
		{ "a stop's tick", repaired, 3, false, 0, false, true },
		{ "as much as may follow", repaired, 8, false, 0, false, true },
		{ "one byte more", repaired, 9, false, 0, true, true },
		{ "a stop's tick, in place", repaired, 3, true, 0, false, true },
		{ "more, in place", repaired, 5000, true, 2, true, false },
		{ "more, in place, nothing to repair", fine, 5000, true, 0, true, false },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		const fs::path input = dir / "in.dem";
		const fs::path output = c.inPlace ? input : dir / "out.dem";
		DemoBuilder demo;
		demo.Raw(c.demo).Raw(std::vector<std::byte>(c.after, std::byte{ 0x5A }));
		demo.WriteFile(input);
		const uint64_t stopAt = c.demo.size() - 1;

		const ToolResult r = RunTool({ "-i", input.string(), "-o", output.string() });
		EXPECT_EQ(r.m_Status, c.status) << r.m_Out << r.m_Err;
		const std::string warning = "Warning: " + std::to_string(c.after) + " bytes follow the dem_stop at byte " +
			std::to_string(stopAt) + ", from byte " + std::to_string(stopAt + 1) +
			" on; they are not part of the demo and are left out of the output\n";
		EXPECT_EQ(r.m_Out.find(warning) != std::string::npos, c.warned) << r.m_Out;
		EXPECT_EQ(r.m_Out.find("Writing output demo") != std::string::npos, c.written) << r.m_Out;

		if (c.status == 2)
			EXPECT_EQ(r.m_Err, "Not replacing the input file " + input.string() + " with the output: it leaves out the " +
					std::to_string(c.after) + " bytes from byte " + std::to_string(stopAt + 1) + " on\n");
		else
			EXPECT_EQ(r.m_Err, "");

		// The output, where written, ends at the stop; an input that was not
		// replaced is as it was.
		if (c.written)
		{
			const std::vector<std::byte> out = ReadFileBytes(output);
			EXPECT_EQ(out.back(), std::byte{ 7 });
		}
		else
			EXPECT_EQ(ReadFileBytes(input), demo.Bytes());
		EXPECT_EQ(fs::exists(dir / "out.dem"), c.written && !c.inPlace);
	}
}
