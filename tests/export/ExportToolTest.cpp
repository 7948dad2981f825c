// --export and --export-only as the tool's user meets them: one demo, lists,
// failures and usage errors.

#include "ExportTestSupport.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "SampleDemos.h"

#include <gtest/gtest.h>

#include <set>

using namespace demomend;

namespace fs = std::filesystem;

namespace
{
	// A demo that needs no repair, its server name set to `server`.
	void WriteDemo(const fs::path& path, const std::string& server)
	{
		// Callers name nested targets such as data/a/x.dem whose folders do not exist yet. A
		// folder that is already there is no error.
		fs::create_directories(path.parent_path());
		DemoHeader header = DemoBuilder::SampleHeader();
		header.SetServer(server);
		DemoBuilder b;
		// One tick, one console command and the stop add no export lines of their own, so a full
		// export of this demo has two: header and summary.
		b.Header(header).Command(MakeSyncTick(1)).Command(MakeConsoleCommand(1, "echo")).Stop();
		b.WriteFile(path);
	}

	// A demo that ends inside its command stream.
	void WriteBrokenDemo(const fs::path& path)
	{
		fs::create_directories(path.parent_path());
		DemoBuilder b;
		// The stream breaks off after two raw bytes, with no Stop() to end it. Runs on this demo
		// are expected to end with status 2.
		b.Header().Command(MakeSyncTick(1)).Raw({ 4, 1 });
		b.WriteFile(path);
	}

	// Writes the shared sample's bytes as they are. Unlike the helpers above it makes no folders,
	// so the one holding `path` must exist.
	void WriteEveryKindDemo(const fs::path& path)
	{
		const std::vector<std::byte> demo = demobuilder::EveryKindDemo();
		// Binary mode keeps bytes that look like line ends from being translated on Windows, which
		// would corrupt the demo.
		std::ofstream file(path, std::ios::binary);
		file.write(reinterpret_cast<const char*>(demo.data()), static_cast<std::streamsize>(demo.size()));
	}

	// Repeats collapse in the set, so comparing it tells which types occur, not how often. A line
	// without "type" makes at() throw, which fails the test.
	std::set<std::string> Types(const ExportLines& lines)
	{
		std::set<std::string> types;
		for (const auto& line : lines.m_Values)
			types.insert(line.at("type"));
		return types;
	}
}

TEST(ExportTool, OneDemoIsExportedWhetherOrNotItNeededRepair)
{
	TempDir dir;
	WriteDemo(dir / "plain.dem", "plain");
	const ToolResult r = RunTool({ "-i", (dir / "plain.dem").string(), "-o", (dir / "out.dem").string(), "--export",
		(dir / "plain.jsonl").string() });
	ASSERT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	// A demo that needs no repair is not written again, even with -o given.
	EXPECT_FALSE(fs::exists(dir / "out.dem"));
	const ExportLines lines = ReadExport(dir / "plain.jsonl");
	// Header first, summary second. This is an ASSERT because the checks below index both lines.
	ASSERT_EQ(lines.m_Values.size(), 2u);
	EXPECT_EQ(lines.m_Values[0].at("server"), "plain");
	EXPECT_EQ(lines.m_Values[1].at("repaired"), false);
	EXPECT_EQ(lines.m_Values[1].at("added_baselines"), nlohmann::json::array());
	// Listing the whole folder also catches a temporary file left beside the export.
	EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{ "plain.dem", "plain.jsonl" }));
	EXPECT_NE(r.m_Out.find("Writing export (" + (dir / "plain.jsonl").string() + ")\n"), std::string::npos) << r.m_Out;

	// -q leaves the line out, not the export.
	const ToolResult quiet = RunTool({ "-q", "-i", (dir / "plain.dem").string(), "-e", (dir / "quiet.jsonl").string() });
	ASSERT_EQ(quiet.m_Status, 0) << quiet.m_Out << quiet.m_Err;
	EXPECT_EQ(quiet.m_Out.find("Writing export"), std::string::npos) << quiet.m_Out;
	EXPECT_EQ(ReadExport(dir / "quiet.jsonl").m_Values.size(), 2u);
}

TEST(ExportTool, AFailedPassLeavesNoExport)
{
	TempDir dir;
	WriteBrokenDemo(dir / "broken.dem");
	// An export of the same name from before stays as it was.
	WriteTextFile(dir / "old.jsonl", "{\"type\":\"header\"}\n");
	// The first name has no file yet and the second has one, so both a new and an existing target
	// go through the failing pass.
	for (const char* name : { "broken.jsonl", "old.jsonl" })
	{
		const ToolResult r = RunTool({ "-i", (dir / "broken.dem").string(), "-e", (dir / name).string() });
		// A demo that fails to process gives 2; an export that cannot be written gives 1, as a
		// later test checks.
		EXPECT_EQ(r.m_Status, 2) << r.m_Out << r.m_Err;
		EXPECT_NE(r.m_Err, "");
	}
	// Neither broken.jsonl nor a temporary file may show up here.
	EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{ "broken.dem", "old.jsonl" }));
	// The old text is 18 bytes with its newline; a pass that emptied the file or appended to it
	// would change that.
	EXPECT_EQ(ReadFileBytes(dir / "old.jsonl").size(), std::string("{\"type\":\"header\"}\n").size());
}

TEST(ExportTool, FoldersOfTheExportAreMade)
{
	TempDir dir;
	WriteDemo(dir / "plain.dem", "plain");
	// Two levels are missing, so making just the direct parent would not be enough.
	const fs::path target = dir / "new" / "deeper" / "plain.jsonl";
	const ToolResult r = RunTool({ "-i", (dir / "plain.dem").string(), "-e", target.string() });
	ASSERT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	EXPECT_EQ(ReadExport(target).m_Values.front().at("server"), "plain");
	EXPECT_EQ(ListFolder(dir / "new" / "deeper"), (std::vector<std::string>{ "plain.jsonl" }));
	EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{ "new", "plain.dem" }));
}

TEST(ExportTool, AnExportThatCannotBeWrittenIsAnError)
{
	TempDir dir;
	WriteDemo(dir / "plain.dem", "plain");
	struct Case
	{
		fs::path m_Target;
		std::string m_Reason;
	};
	// The first target is an existing folder, and its refusal is compared in full. For the second
	// only "Reason: " is compared, because the text after it is not fixed here.
	const Case cases[] = {
		{ dir.Path(), "Refusing to replace " + dir.Path().string() + ": it is not a regular file." },
		// A folder that cannot be made: a file stands in its place.
		{ dir / "plain.dem" / "x.jsonl", "Reason: " },
	};
	for (const Case& c : cases)
	{
		const ToolResult r = RunTool({ "-i", (dir / "plain.dem").string(), "-e", c.m_Target.string() });
		EXPECT_EQ(r.m_Status, 1) << c.m_Target;
		// One joined string is searched for, so the reason has to stand on the line right after
		// the failure message, and in standard output.
		EXPECT_NE(r.m_Out.find("Failed to write export file " + c.m_Target.string() + "!\n" + c.m_Reason),
			std::string::npos)
			<< r.m_Out;
	}
	EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{ "plain.dem" }));
}

TEST(ExportTool, ListModeWritesEachExportAtItsListLine)
{
	// One demo after the other, and several at once: the same files.
	for (const char* jobs : { "1", "3" })
	{
		SCOPED_TRACE(std::string("-j ") + jobs);
		TempDir dir;
		const fs::path data = dir / "data";
		WriteDemo(data / "a" / "x.dem", "from a");
		WriteDemo(data / "b" / "x.dem", "from b");
		WriteDemo(dir / "elsewhere" / "y.dem", "from elsewhere");
		WriteDemo(dir / "absolute" / "z.dem", "absolute");
		WriteBrokenDemo(data / "broken.dem");
		// Relative lines start from the list's own folder: a/x.dem is data/a/x.dem, and
		// ../elsewhere/y.dem leaves data. The broken demo comes last, so the four before it must
		// be exported even though the batch fails.
		WriteTextFile(data / "list.txt",
			"a/x.dem\nb/x.dem\n../elsewhere/y.dem\n" + (dir / "absolute" / "z.dem").string() + "\nbroken.dem\n");

		const fs::path exports = dir / "exports";
		const ToolResult r = RunTool({ "-i", (data / "list.txt").string(), "-e", exports.string(), "-j", jobs });
		// The batch stops at the broken demo, whose export is not written.
		EXPECT_EQ(r.m_Status, 2) << r.m_Out << r.m_Err;

		// Folders made as needed; ".." and the root of an absolute line do not
		// lead out of the export folder.
		const fs::path absolute = exports / (dir / "absolute" / "z.dem.jsonl").relative_path();
		// Both x.dem files keep their folder, or one export would replace the other. A ".." turns
		// into a folder called "up", and ".jsonl" is added after ".dem" instead of replacing it.
		// The relative_path() above is needed because joining an absolute path to `exports` would
		// discard `exports`.
		const std::vector<std::pair<fs::path, std::string>> expected = {
			{ exports / "a" / "x.dem.jsonl", "from a" },
			{ exports / "b" / "x.dem.jsonl", "from b" },
			{ exports / "up" / "elsewhere" / "y.dem.jsonl", "from elsewhere" },
			{ absolute, "absolute" },
		};
		for (const auto& [path, server] : expected)
		{
			ASSERT_TRUE(fs::exists(path)) << path;
			const ExportLines lines = ReadExport(path);
			ASSERT_FALSE(lines.m_Values.empty()) << path;
			// Each demo has its own server name, so an export written under another demo's path is
			// noticed, which matters most with several jobs.
			EXPECT_EQ(lines.m_Values.front().at("server"), server) << path;
			EXPECT_EQ(lines.m_Values.back().at("type"), "summary") << path;
		}
		EXPECT_FALSE(fs::exists(exports / "broken.dem.jsonl"));
		size_t files = 0;
		// is_regular_file() adds 1 for a file and 0 for a folder, so the total must be the four
		// expected exports.
		for (const auto& entry : fs::recursive_directory_iterator(exports))
			files += entry.is_regular_file();
		EXPECT_EQ(files, expected.size()) << "no temporary files are left";
	}
}

TEST(ExportTool, ExportOnlyWritesTheKindsNamed)
{
	TempDir dir;
	WriteEveryKindDemo(dir / "every.dem");
	const ToolResult r = RunTool({ "-i", (dir / "every.dem").string(), "-o", (dir / "out.dem").string(), "-e",
		(dir / "small.jsonl").string(), "--export-only", "game_event,player" });
	ASSERT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	const ExportLines lines = ReadExport(dir / "small.jsonl");
	// Equal sets mean that header and summary are left out too when they are not named.
	EXPECT_EQ(Types(lines), (std::set<std::string>{ "game_event", "player" }));
	// The full export of the same demo in JsonLinesExportTest.cpp has 3 events and 6 players as
	// well, so choosing kinds drops no line of a chosen one.
	EXPECT_EQ(lines.OfType("game_event").size(), 3u);
	EXPECT_EQ(lines.OfType("player").size(), 6u);
}

TEST(ExportTool, ExportOnlyUsageErrors)
{
	TempDir dir;
	WriteDemo(dir / "plain.dem", "plain");
	const std::string demo = (dir / "plain.dem").string();
	const std::string target = (dir / "x.jsonl").string();
	struct Case
	{
		std::vector<std::string> m_Args;
		std::string m_Error;
	};
	// In turn: a bad name after a good one, an empty list, a valid kind without an export target,
	// and an option whose value is missing.
	const Case cases[] = {
		{ { "-i", demo, "-e", target, "--export-only", "game_event,bogus" },
			"Unknown export kind \"bogus\" passed as --export-only argument\n" },
		{ { "-i", demo, "-e", target, "--export-only", "" }, "Unknown export kind \"\" passed as --export-only argument\n" },
		{ { "-i", demo, "--export-only", "entity" }, "--export-only needs --export\n" },
		{ { "-i", demo, "-e" }, "Missing argument to option -e\n" },
	};
	for (const Case& c : cases)
	{
		const ToolResult r = RunTool(c.m_Args);
		EXPECT_EQ(r.m_Status, 1) << c.m_Error;
		// The whole error output is compared, so a second message or a usage text after the first
		// would fail.
		EXPECT_EQ(r.m_Err, c.m_Error);
		EXPECT_EQ(r.m_Out, "") << "nothing is processed";
	}
	// The arguments are rejected before x.jsonl or any other file is made.
	EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{ "plain.dem" }));
}

TEST(ExportTool, AFolderOfDemosKeepsItsLayoutUnderTheExportFolder)
{
	TempDir dir;
	WriteDemo(dir / "demos" / "a" / "x.dem", "from a");
	WriteDemo(dir / "demos" / "b" / "x.dem", "from b");
	const fs::path exports = dir / "exports";
	const ToolResult r = RunTool({ "-i", (dir / "demos").string(), "-e", exports.string() });
	ASSERT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	// Both pairs deduce to two const char pointers; a braced list in a range-for needs elements of
	// one type.
	for (const auto& [name, server] : { std::pair{ "a", "from a" }, std::pair{ "b", "from b" } })
	{
		// The path is taken relative to the input folder: demos/a/x.dem becomes
		// exports/a/x.dem.jsonl, without "demos".
		const fs::path path = exports / name / "x.dem.jsonl";
		ASSERT_TRUE(fs::exists(path)) << path;
		EXPECT_EQ(ReadExport(path).m_Values.front().at("server"), server);
	}
}
