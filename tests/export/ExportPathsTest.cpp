// Where an export may go: never over a file the run reads or writes, never
// over another export of the same batch, never through a link below the
// export folder; and when it cannot be written, the reason why.

#include "ExportTestSupport.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "SampleDemos.h"

#include <gtest/gtest.h>

using namespace demomend;

namespace fs = std::filesystem;

namespace
{
	// A demo that needs no repair.
	void WritePlainDemo(const fs::path& path)
	{
		fs::create_directories(path.parent_path());
		DemoBuilder b;
		b.Header().Command(MakeSyncTick(1)).Command(MakeConsoleCommand(1, "echo " + path.filename().string())).Stop();
		b.WriteFile(path);
	}

	std::string Contents(const fs::path& path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}
}

TEST(ExportPaths, OneDemoExportNeverReplacesItsInputOrOutput)
{
	TempDir dir;
	// It needs repair, so that it has an output to write.
	WriteBytesFile(dir / "a.dem", demobuilder::EveryKindDemo());
	fs::create_directory(dir / "sub");
	const std::string input = (dir / "a.dem").string();
	const std::string output = (dir / "out.dem").string();
	struct Case
	{
		const char* name;
		std::string exportPath;
		const char* what;
	};
	std::vector<Case> cases = {
		{ "the input", input, "the input demo" },
		{ "the input, spelt another way", (dir / "sub" / ".." / "a.dem").string(), "the input demo" },
		{ "the output, not there yet", output, "the output demo" },
	};
#if !defined(_WIN32)
	fs::create_hard_link(dir / "a.dem", dir / "hard.dem");
	cases.push_back({ "a second name of the input", (dir / "hard.dem").string(), "the input demo" });
#endif
	const std::string before = Contents(dir / "a.dem");
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const ToolResult r = RunTool({ "-i", input, "-o", output, "-e", c.exportPath });
		EXPECT_EQ(r.m_Status, 1) << r.m_Out << r.m_Err;
		EXPECT_TRUE(r.m_Out.ends_with("Failed to write export file " + c.exportPath + "!\nRefusing to replace " +
			c.exportPath + ": it is " + c.what + ".\n"))
			<< r.m_Out;
		// Refused before the pass: nothing decoded, nothing written.
		EXPECT_EQ(r.m_Out.find("Decoding demo"), std::string::npos) << r.m_Out;
		EXPECT_EQ(Contents(dir / "a.dem"), before);
		EXPECT_FALSE(fs::exists(output));
	}
}

TEST(ExportPaths, ABatchWhoseExportsMeetOrReplaceItsFilesIsRefusedBeforeItStarts)
{
	TempDir dir;
	const fs::path list = dir / "list";
	// An absolute line loses its root: it meets the relative line that is
	// the same path without it.
	const fs::path absolute = dir / "p" / "a.dem";
	const fs::path absoluteWithoutRoot = absolute.relative_path();
	for (const fs::path& demo : { dir / "E" / "a.dem", list / "up" / "E" / "a.dem", list / "a.dem", absolute,
			 list / absoluteWithoutRoot, list / "X" / "a.dem.jsonl", list / "X" / "r" / "b.jsonl",
			 list / "r" / "repaired" / "b" })
		WritePlainDemo(demo);
	const std::string exports = (list / "X").string() + std::string(1, fs::path::preferred_separator);

	struct Case
	{
		const char* name;
		std::string lines;
		std::string refusal;
	};
	const Case cases[] = {
		{ "'..' and 'up'", "../E/a.dem\nup/E/a.dem\n",
			"the exports of list line 1 and list line 2 are both " + exports + (fs::path("up") / "E" / "a.dem.jsonl").string() },
		// Lines are counted as they stand in the file, those skipped too.
		{ "after a comment and a blank line", "# exports\n\n../E/a.dem\nup/E/a.dem\n",
			"the exports of list line 3 and list line 4 are both " + exports + (fs::path("up") / "E" / "a.dem.jsonl").string() },
		{ "an absolute line and the same path relative", absolute.string() + "\n" + absoluteWithoutRoot.string() + "\n",
			"the exports of list line 1 and list line 2 are both " + (list / "X" / absoluteWithoutRoot).string() + ".jsonl" },
		{ "one demo twice, after another", "../E/a.dem\na.dem\n./a.dem\n",
			"the exports of list line 2 and list line 3 are both " + exports + "a.dem.jsonl" },
		{ "an export at a later demo", "a.dem\nX/a.dem.jsonl\n",
			"the export of list line 1 is " + exports + "a.dem.jsonl, the demo of list line 2" },
		{ "an export at an earlier demo", "X/a.dem.jsonl\na.dem\n",
			"the export of list line 2 is " + exports + "a.dem.jsonl, the demo of list line 1" },
		{ "an export at a repaired demo", "X/r/b.jsonl\nr/repaired/b\n",
			"the export of list line 2 is " + exports + (fs::path("r") / "repaired" / "b.jsonl").string() +
				", the repaired demo of list line 1" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		WriteTextFile(list / "list.txt", c.lines);
		// The export folder given relative to the list's folder, as the lines are.
		const ToolResult r = RunTool({ "-i", "list.txt", "-e", exports, "-k" }, list);
		EXPECT_EQ(r.m_Status, 1) << r.m_Out << r.m_Err;
		EXPECT_EQ(r.m_Out, "Processing list file \"list.txt\".\nRefusing the batch: " + c.refusal + "\n");
		EXPECT_EQ(r.m_Err, "");
		// Nothing was processed: no repaired folder, no new export.
		EXPECT_FALSE(fs::exists(list / "repaired"));
		EXPECT_FALSE(fs::exists(list / "X" / "a.dem"));
		EXPECT_EQ(ListFolder(list / "X"), (std::vector<std::string>{ "a.dem.jsonl", "r" }));
	}

	// Lines that only look alike keep apart.
	WriteTextFile(list / "list.txt", "a.dem\nup/E/a.dem\n../E/a.dem.x\n");
	WritePlainDemo(dir / "E" / "a.dem.x");
	const ToolResult r = RunTool({ "-i", "list.txt", "-e", "out" }, list);
	EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	EXPECT_TRUE(fs::exists(list / "out" / "a.dem.jsonl"));
	EXPECT_TRUE(fs::exists(list / "out" / "up" / "E" / "a.dem.jsonl"));
	EXPECT_TRUE(fs::exists(list / "out" / "up" / "E" / "a.dem.x.jsonl"));
}

#if !defined(_WIN32)
// Links to folders need privileges on Windows, and Wine makes none.
TEST(ExportPaths, NoLinkBelowTheExportFolderIsFollowed)
{
	struct Case
	{
		const char* name;
		const char* link;   // below the export folder
		bool toFolder;      // to the folder outside, or to a file there
		const char* line;   // the demo whose export it meets
	};
	const Case cases[] = {
		{ "a folder on the way", "up", true, "../E/a.dem" },
		{ "the folder the export goes in", "up/E", true, "../E/a.dem" },
		{ "the export's own name", "b.dem.jsonl", false, "b.dem" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		const fs::path list = dir / "list";
		WritePlainDemo(dir / "E" / "a.dem");
		WritePlainDemo(list / "b.dem");
		WritePlainDemo(list / "c.dem");
		const fs::path outside = dir / "outside";
		fs::create_directory(outside);
		WriteTextFile(outside / "victim", "kept");
		const fs::path exports = dir / "exports";
		fs::create_directories((exports / c.link).parent_path());
		if (c.toFolder)
			fs::create_directory_symlink(outside, exports / c.link);
		else
			fs::create_symlink(outside / "victim", exports / c.link);
		WriteTextFile(list / "list.txt", std::string(c.line) + "\nc.dem\n");

		const ToolResult r = RunTool({ "-i", (list / "list.txt").string(), "-e", exports.string(), "-k" });
		EXPECT_EQ(r.m_Status, 1) << r.m_Out << r.m_Err;
		const fs::path refused = exports / (std::string(c.line).starts_with("../") ? "up/E/a.dem.jsonl" : "b.dem.jsonl");
		EXPECT_NE(r.m_Out.find("Failed to write export file " + refused.string() + "!\nRefusing to replace " +
			refused.string() + ": it is below a link in the export folder (" + (exports / c.link).string() +
			"), which is not followed.\n"),
			std::string::npos)
			<< r.m_Out;
		// Nothing arrived outside, and the demo after it was exported.
		EXPECT_EQ(ListFolder(outside), std::vector<std::string>{ "victim" });
		EXPECT_EQ(Contents(outside / "victim"), "kept");
		EXPECT_TRUE(fs::exists(exports / "c.dem.jsonl"));
	}

	// The export folder itself may be a link: it is the user's choice.
	TempDir dir;
	WritePlainDemo(dir / "a.dem");
	fs::create_directory(dir / "real");
	fs::create_directory_symlink(dir / "real", dir / "exports");
	WriteTextFile(dir / "list.txt", "a.dem\n");
	const ToolResult r = RunTool({ "-i", (dir / "list.txt").string(), "-e", (dir / "exports").string() });
	EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	EXPECT_TRUE(fs::is_regular_file(dir / "real" / "a.dem.jsonl"));
}
#endif

TEST(ExportPaths, AnExportFolderThatIsAFileGivesTheReasonInTheSummary)
{
	TempDir dir;
	WritePlainDemo(dir / "a.dem");
	WriteTextFile(dir / "exports", "a file");
	WriteTextFile(dir / "list.txt", "a.dem\n");
	const ToolResult r = RunTool({ "-i", (dir / "list.txt").string(), "-e", (dir / "exports").string(), "-k" });
	EXPECT_EQ(r.m_Status, 1) << r.m_Out << r.m_Err;
	const std::string failed = "Failed: " + (dir / "a.dem").string() + ": Failed to write export file " +
		(dir / "exports" / "a.dem.jsonl").string() + "! Reason: ";
	const size_t at = r.m_Out.find(failed);
	ASSERT_NE(at, std::string::npos) << r.m_Out;
	// A reason follows, on the same line.
	EXPECT_NE(r.m_Out[at + failed.size()], '\n') << r.m_Out;
	EXPECT_EQ(Contents(dir / "exports"), "a file");
}

#if !defined(_WIN32)
// A file size limit is a POSIX resource limit.
TEST(ExportPaths, AFullDiskGivesTheReason)
{
	// A limit of 1 KiB, far below the export (and the repaired demo), stands
	// in for a full disk.
	TempDir dir;
	WriteBytesFile(dir / "a.dem", demobuilder::EveryKindDemo());
	const fs::path exported = dir / "a.jsonl";
	const std::string command = "trap '' XFSZ; ulimit -f 1; exec \"$0\" -i \"$1\" -e \"$2\" -o \"$3\"";
	const ToolResult r = RunProgram({ "/bin/bash", "-c", command, DEMOMEND_TOOL_PATH, (dir / "a.dem").string(),
		exported.string(), (dir / "out.dem").string() });
	EXPECT_EQ(r.m_Status, 1) << r.m_Out << r.m_Err;
	EXPECT_NE(r.m_Out.find("Failed to write export file " + exported.string() + "!\nReason: File too large\n"),
		std::string::npos)
		<< r.m_Out;
	EXPECT_FALSE(fs::exists(exported));
	for (const std::string& name : ListFolder(dir.Path()))
		EXPECT_FALSE(name.starts_with(".")) << name << " is left";
}
#endif
