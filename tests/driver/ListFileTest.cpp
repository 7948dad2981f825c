#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "SampleDemos.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace
{
	void WriteDemo(const fs::path& path, uint32_t tick = 1)
	{
		fs::create_directories(path.parent_path());
		DemoBuilder b;
		b.Header().Command(MakeSyncTick(tick)).Command(MakeConsoleCommand(tick, "echo " + path.filename().string())).Stop();
		b.WriteFile(path);
	}

	// The list path as the tool quotes it: in double quotes, with every quote
	// and backslash inside escaped by a backslash (on Windows, each separator).
	std::string Quoted(const std::string& path)
	{
		std::string quoted = "\"";
		for (char c : path)
		{
			if (c == '"' || c == '\\')
				quoted.push_back('\\');
			quoted.push_back(c);
		}
		return quoted + "\"";
	}

	// The demo paths the tool loaded, in order.
	std::vector<std::string> Loaded(const std::string& out)
	{
		std::vector<std::string> paths;
		const std::string prefix = "Loading ";
		size_t at = 0;
		while ((at = out.find(prefix, at)) != std::string::npos)
		{
			const size_t end = out.find('\n', at);
			std::string line = out.substr(at + prefix.size(), end - at - prefix.size());
			if (line.size() > 3 && line.ends_with("...") && !line.ends_with("bytes into RAM..."))
				paths.push_back(line.substr(0, line.size() - 3));
			at = end;
		}
		return paths;
	}
}

TEST(ListFile, ProcessesEveryLineRelativeToTheList)
{
	// LF and CR LF lines, with and without a final line break.
	for (const std::string& text : { std::string("a.dem\nsub/b.dem\n"), std::string("a.dem\r\nsub/b.dem\r\n"),
			 std::string("a.dem\nsub/b.dem") })
	{
		TempDir dir;
		const fs::path data = dir / "data";
		WriteDemo(data / "a.dem");
		WriteDemo(data / "sub" / "b.dem");
		WriteTextFile(data / "list.txt", text);

		const ToolResult r = RunTool({ "-i", (data / "list.txt").string() });
		EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
		EXPECT_EQ(r.m_Err, "");
		EXPECT_TRUE(r.m_Out.starts_with("Processing list file " + Quoted((data / "list.txt").string()) + ".\n"));
		EXPECT_EQ(Loaded(r.m_Out), (std::vector<std::string>{ (data / "a.dem").string(), (data / "sub/b.dem").string() }));
		// Nothing needed repair: no "repaired" folder is made.
		EXPECT_FALSE(fs::exists(data / "repaired"));
		EXPECT_FALSE(fs::exists(data / "sub" / "repaired"));
	}
}

TEST(ListFile, AbsoluteAndLongLines)
{
	TempDir dir;
	const fs::path elsewhere = dir / "elsewhere" / "c.dem";
	WriteBytesFile(elsewhere, demobuilder::EveryKindDemo());
	// A path far longer than any fixed line buffer.
	fs::path deep = dir / "lists";
	for (int i = 0; i < 4; ++i)
		deep /= std::string(200, char('p' + i));
	WriteBytesFile(deep / "d.dem", demobuilder::EveryKindDemo());
	const std::string longLine = fs::relative(deep / "d.dem", dir / "lists").string();
	ASSERT_GT(longLine.size(), 800u);
	WriteTextFile(dir / "lists" / "list.txt", elsewhere.string() + "\n" + longLine + "\n");

	const ToolResult r = RunTool({ "-i", (dir / "lists" / "list.txt").string() });
	EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	EXPECT_EQ(Loaded(r.m_Out), (std::vector<std::string>{ elsewhere.string(), (dir / "lists" / longLine).string() }));
	EXPECT_TRUE(fs::is_regular_file(dir / "elsewhere" / "repaired" / "c.dem"));
	EXPECT_TRUE(fs::is_regular_file(deep / "repaired" / "d.dem"));
	EXPECT_FALSE(fs::exists(dir / "lists" / "repaired"));
}

TEST(ListFile, BareListNameIsRelativeToTheWorkingFolder)
{
	TempDir dir;
	WriteBytesFile(dir / "a.dem", demobuilder::EveryKindDemo());
	WriteTextFile(dir / "list.txt", "a.dem\n");
	const ToolResult r = RunTool({ "-i", "list.txt" }, dir.Path());
	EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	EXPECT_EQ(Loaded(r.m_Out), std::vector<std::string>{ "a.dem" });
	EXPECT_TRUE(fs::is_regular_file(dir / "repaired" / "a.dem"));
}

TEST(ListFile, StopsAtTheFirstFailingDemo)
{
	struct Case
	{
		const char* name;
		std::string secondLine;
		int status;
		std::string errorOut; // on standard output
		std::string errorErr; // on standard error
	};
	TempDir dir;
	WriteDemo(dir / "a.dem");
	WriteDemo(dir / "later" / "c.dem");
	{
		DemoBuilder truncated;
		truncated.Header().Command(MakeSyncTick(1)); // no dem_stop
		truncated.WriteFile(dir / "broken.dem");
	}
	const std::string folder = (dir.Path() / "").string(); // with its trailing separator
	const Case cases[] = {
		{ "missing demo", "missing.dem", 1,
			"Unable to open input file " + folder + "missing.dem for read.\nReason: No such file or directory\n", "" },
		{ "malformed demo", "broken.dem", 2, "",
			"In " + folder + "broken.dem, while reading command 1 at byte 1077, the end of the file:\n"
			"void __cdecl BitIOReader::Read<enum DemoCommandType,void>(enum DemoCommandType &,unsigned char): "
			"Attempted to read beyond the end\n" +
				folder + "broken.dem ends at byte 1077 without a dem_stop: it was probably cut short; -s keeps what comes "
						 "before\n" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		fs::remove_all(dir / "later" / "repaired");
		WriteTextFile(dir / "list.txt", "a.dem\n" + c.secondLine + "\nlater/c.dem\n");
		const ToolResult r = RunTool({ "-i", (dir / "list.txt").string() });
		EXPECT_EQ(r.m_Status, c.status);
		EXPECT_EQ(r.m_Err, c.errorErr);
		EXPECT_TRUE(r.m_Out.ends_with(c.errorOut)) << r.m_Out;
		EXPECT_EQ(Loaded(r.m_Out).size(), 2u) << r.m_Out;
		EXPECT_EQ(r.m_Out.find("later/c.dem"), std::string::npos);
		EXPECT_FALSE(fs::exists(dir / "later" / "repaired"));
	}
}

TEST(ListFile, UnopenableListCreatesNothing)
{
	TempDir dir;
	fs::create_directory(dir / "folder.txt");
	std::vector<std::string> present{ "folder.txt" };
	std::vector<std::pair<fs::path, std::string>> cases = {
		{ dir / "missing.txt", "No such file or directory" },
		{ dir / "folder.txt", "Is a directory" },
	};
#if !defined(_WIN32)
	// A FIFO would block until a writer comes, a device such as /dev/zero
	// never ends: neither is read.
	ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
	fs::create_symlink("/dev/zero", dir / "zero.txt");
	cases.push_back({ dir / "fifo.txt", "Not a regular file" });
	cases.push_back({ dir / "zero.txt", "Not a regular file" });
	present = { "fifo.txt", "folder.txt", "zero.txt" };
#endif
	for (const auto& [list, reason] : cases)
	{
		SCOPED_TRACE(list);
		const ToolResult r = RunTool({ "-i", list.string() });
		EXPECT_EQ(r.m_Status, 1);
		EXPECT_EQ(r.m_Out, "Processing list file " + Quoted(list.string()) + ".\nUnable to open list file " +
			list.string() + " for read.\nReason: " + reason + "\n");
		EXPECT_EQ(r.m_Err, "");
		EXPECT_EQ(ListFolder(dir.Path()), present);
	}
}

TEST(ListFile, LinesThatCannotNameADemoAreRefused)
{
	// A NUL byte would cut the path the system sees short of the line (and
	// an export path with it); a line longer than any path is not one. Each
	// fails in its turn, with -k the rest goes on, and nothing is written for
	// it: here the NUL would have cut the export path to the demo itself.
	struct Case
	{
		const char* name;
		std::string line;
		std::string refusal;
	};
	const Case cases[] = {
		{ "NUL byte", std::string("a.dem\0.jsonl", 12), "List line 2 holds a NUL byte; it is not taken" },
		{ "NUL byte, CR LF", std::string("a.dem\0x\r", 9), "List line 2 holds a NUL byte; it is not taken" },
		{ "longer than 64 KiB", std::string(65537, 'x'), "List line 2 is longer than 65536 bytes; it is not taken" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		WriteDemo(dir / "a.dem");
		WriteDemo(dir / "b.dem");
		WriteDemo(dir / "c.dem");
		const std::vector<std::byte> before = ReadFileBytes(dir / "a.dem");
		WriteTextFile(dir / "list.txt", "b.dem\n" + c.line + "\nc.dem\n");
		for (const bool keepGoing : { false, true })
		{
			SCOPED_TRACE(keepGoing ? "-k" : "without -k");
			std::vector<std::string> args{ "-i", (dir / "list.txt").string(), "-e", dir.Path().string() };
			if (keepGoing)
				args.push_back("-k");
			const ToolResult r = RunTool(args);
			EXPECT_EQ(r.m_Status, 1) << r.m_Out << r.m_Err;
			EXPECT_NE(r.m_Out.find("\n" + c.refusal + "\n"), std::string::npos) << r.m_Out.substr(0, 2000);
			EXPECT_EQ(Loaded(r.m_Out).size(), keepGoing ? 2u : 1u);
			EXPECT_EQ(ReadFileBytes(dir / "a.dem"), before);
			EXPECT_TRUE(fs::exists(dir / "b.dem.jsonl"));
			EXPECT_EQ(fs::exists(dir / "c.dem.jsonl"), keepGoing);
			fs::remove(dir / "c.dem.jsonl");
		}
	}
}

TEST(ListFile, QuotedListPath)
{
	TempDir dir;
	// The temporary folder as quoted, without the closing quote.
	const std::string quotedDir = Quoted(dir.Path().string()).substr(0, Quoted(dir.Path().string()).size() - 1);
#if defined(_WIN32)
	// Names hold no quotes here, and every separator is a backslash.
	const fs::path odd = dir / "back\\slash";
	const std::string shown = "\\\\back\\\\slash\\\\list.txt\"";
#else
	const fs::path odd = dir / "say \"hi\"\\x";
	const std::string shown = "/say \\\"hi\\\"\\\\x/list.txt\"";
#endif
	fs::create_directories(odd);
	WriteTextFile(odd / "list.txt", "");
	const ToolResult r = RunTool({ "-i", (odd / "list.txt").string() });
	EXPECT_EQ(r.m_Status, 0);
	EXPECT_EQ(r.m_Out, "Processing list file " + quotedDir + shown + ".\n");
}

TEST(ListFile, RepairedNameTakenByAFile)
{
	// A "repaired" folder that cannot be made matters only to a demo that has
	// something to write there: it fails as any output that cannot be written
	// (status 1, with the reason), and one that needs nothing is decoded and
	// done.
	struct Case
	{
		const char* name;
		bool needsRepair;
		int status;
	};
	const Case cases[] = {
		{ "needs repair", true, 1 },
		{ "needs nothing", false, 0 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		if (c.needsRepair)
			WriteBytesFile(dir / "a.dem", demobuilder::EveryKindDemo());
		else
			WriteDemo(dir / "a.dem");
		WriteTextFile(dir / "repaired", "a file in the way");
		WriteTextFile(dir / "list.txt", "a.dem\n");
		const ToolResult r = RunTool({ "-i", (dir / "list.txt").string() });
		EXPECT_EQ(r.m_Status, c.status) << r.m_Out << r.m_Err;
		EXPECT_EQ(r.m_Err, "");
		EXPECT_EQ(Loaded(r.m_Out).size(), 1u) << r.m_Out;
		EXPECT_NE(r.m_Out.find("Decoding demo..."), std::string::npos) << r.m_Out;
		const std::string output = (dir / "repaired" / "a.dem").string();
		if (c.needsRepair)
			EXPECT_NE(r.m_Out.find("Failed to write output file " + output + "!\nReason: "), std::string::npos)
				<< r.m_Out;
		else
			EXPECT_EQ(r.m_Out.find("Failed"), std::string::npos) << r.m_Out;
		std::ifstream in(dir / "repaired");
		EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a file in the way");
	}
}
