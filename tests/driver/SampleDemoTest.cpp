#include "support/RunTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef DEMOMEND_SAMPLE_PATH
#error "the tests need DEMOMEND_SAMPLE_PATH, the path of the built sample demo writer"
#endif

// The sample demo that a newcomer's first run processes needs a repair: the
// tool reports the added baselines and writes the output, which then needs
// none.
TEST(SampleDemo, ShowsARepair)
{
	TempDir dir;
	const std::string sample = (dir / "sample.dem").string();
	const std::string repaired = (dir / "sample-repaired.dem").string();
	ASSERT_EQ(RunProgram({ DEMOMEND_SAMPLE_PATH, sample }).m_Status, 0);

	const ToolResult first = RunTool({ "-i", sample, "-o", repaired, "-P", "users" });
	EXPECT_EQ(first.m_Status, 0) << first.m_Err;
	EXPECT_NE(first.m_Out.find("Added missing static baseline 2 at position 103\n"
							   "Added missing static baseline 4 at position 104\n"
							   "Writing output demo (" + repaired + ")\n"),
		std::string::npos)
		<< first.m_Out;
	EXPECT_NE(first.m_Out.find("\tName:               Linus\n"), std::string::npos) << first.m_Out;
	ASSERT_TRUE(std::filesystem::exists(repaired));

	const ToolResult second = RunTool({ "-i", repaired, "-o", (dir / "again.dem").string() });
	EXPECT_EQ(second.m_Status, 0) << second.m_Err;
	EXPECT_EQ(second.m_Out.find("Added missing"), std::string::npos) << second.m_Out;
	EXPECT_FALSE(std::filesystem::exists(dir / "again.dem"));
}
