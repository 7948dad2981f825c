#include "driver/Utf8Path.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "SampleDemos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace demomend;

namespace fs = std::filesystem;

// The tool run as a program on paths as users have them: names in their own
// language, list files written on Windows, outputs that exist already.
namespace
{
	// Its snapshot lacks a static baseline, so the tool writes an output.
	void WriteDemoNeedingRepair(const fs::path& path)
	{
		fs::create_directories(path.parent_path());
		const std::vector<std::byte> bytes = demobuilder::EveryKindDemo();
		std::ofstream file(path, std::ios::binary);
		file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		ASSERT_TRUE(file.good()) << path;
	}

	std::string Utf8(const fs::path& path) { return PathToUtf8(path); }
}

TEST(PlatformPaths, NamesOutsideAsciiOpenAndWrite)
{
	TempDir dir;
	// Latin, Greek, Cyrillic, CJK and a character outside the basic plane.
	const fs::path folder = dir / PathFromUtf8("Spieler Jürgen/Δοκιμή/Демо 日本語 \xF0\x9F\x8E\xAE");
	const fs::path input = folder / PathFromUtf8("prüfung.dem");
	const fs::path output = folder / PathFromUtf8("repariert-ß.dem");
	WriteDemoNeedingRepair(input);

	const ToolResult r = RunTool({ "-i", Utf8(input), "-o", Utf8(output) });
	EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	EXPECT_NE(r.m_Out.find("Loading " + Utf8(input) + "...\n"), std::string::npos) << r.m_Out;
	EXPECT_NE(r.m_Out.find("Writing output demo (" + Utf8(output) + ")\n"), std::string::npos) << r.m_Out;
	ASSERT_TRUE(fs::exists(output));
	EXPECT_GT(fs::file_size(output), fs::file_size(input));

	// The same names in a list file (UTF-8 lines) go to their "repaired" folder.
	WriteTextFile(dir / "list.txt", Utf8(fs::relative(input, dir.Path())) + "\n");
	const ToolResult list = RunTool({ "-i", Utf8(dir / "list.txt") });
	EXPECT_EQ(list.m_Status, 0) << list.m_Out << list.m_Err;
	EXPECT_TRUE(fs::exists(folder / "repaired" / input.filename())) << list.m_Out;
}

TEST(PlatformPaths, OutputReplacesAnExistingFile)
{
	TempDir dir;
	const fs::path input = dir / "in.dem";
	const fs::path output = dir / "out.dem";
	WriteDemoNeedingRepair(input);
	WriteTextFile(output, "an older, longer output that the new one must replace completely");

	const ToolResult first = RunTool({ "-i", input.string(), "-o", output.string() });
	EXPECT_EQ(first.m_Status, 0) << first.m_Out << first.m_Err;
	const std::vector<std::byte> written = ReadFileBytes(output);
	const std::vector<std::byte> original = ReadFileBytes(input);
	ASSERT_GT(written.size(), original.size());
	EXPECT_TRUE(std::equal(original.begin(), original.begin() + 8, written.begin()));

	// Once more over the output just written: same bytes, and no temporary
	// file is left beside it.
	const ToolResult second = RunTool({ "-i", input.string(), "-o", output.string() });
	EXPECT_EQ(second.m_Status, 0) << second.m_Out << second.m_Err;
	EXPECT_EQ(ReadFileBytes(output), written);
	EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{ "in.dem", "out.dem" }));
}

#if defined(_WIN32)
TEST(PlatformPaths, ListFileWrittenOnWindows)
{
	// Backslash separators, CR LF line ends, a drive-absolute line.
	TempDir dir;
	const fs::path data = dir / "data";
	WriteDemoNeedingRepair(data / "a.dem");
	WriteDemoNeedingRepair(data / "sub" / "deeper" / "b.dem");
	WriteDemoNeedingRepair(dir / "elsewhere" / "c.dem");
	WriteTextFile(data / "list.txt", "a.dem\r\nsub\\deeper\\b.dem\r\n" + (dir / "elsewhere" / "c.dem").string() + "\r\n");

	const ToolResult r = RunTool({ "-i", (data / "list.txt").string() });
	EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	EXPECT_TRUE(fs::exists(data / "repaired" / "a.dem")) << r.m_Out;
	EXPECT_TRUE(fs::exists(data / "sub" / "deeper" / "repaired" / "b.dem")) << r.m_Out;
	EXPECT_TRUE(fs::exists(dir / "elsewhere" / "repaired" / "c.dem")) << r.m_Out;
	// No name kept a carriage return.
	EXPECT_EQ(r.m_Out.find('\r'), std::string::npos);
	EXPECT_EQ(ListFolder(data / "repaired"), std::vector<std::string>{ "a.dem" });
}
#endif

TEST(PlatformPaths, PlainTextThroughAPipe)
{
	// Neither a terminal nor a console: progress and errors carry no escapes.
	TempDir dir;
	WriteDemoNeedingRepair(dir / "in.dem");
	const ToolResult r = RunToolThroughPipes({ "-i", (dir / "in.dem").string(), "-o", (dir / "out.dem").string() });
	EXPECT_EQ(r.m_Status, 0) << r.m_Err;
	EXPECT_NE(r.m_Out.find("Decoding demo...\n"), std::string::npos) << r.m_Out;
	EXPECT_NE(r.m_Out.find("Writing output demo ("), std::string::npos) << r.m_Out;
	EXPECT_EQ(r.m_Out.find('\x1b'), std::string::npos) << r.m_Out;

	const ToolResult missing = RunToolThroughPipes({ "-i", (dir / "none.dem").string() });
	EXPECT_EQ(missing.m_Status, 1);
	EXPECT_NE(missing.m_Out.find("\nUnable to open input file " + (dir / "none.dem").string() + " for read.\n"),
		std::string::npos)
		<< missing.m_Out;
	EXPECT_EQ(missing.m_Out.find('\x1b'), std::string::npos) << missing.m_Out;
	const ToolResult usage = RunToolThroughPipes({ "-x" });
	EXPECT_EQ(usage.m_Status, 1);
	EXPECT_EQ(usage.m_Err, "Unknown option -x\n");
}
