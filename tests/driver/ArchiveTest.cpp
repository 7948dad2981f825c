#include "console/EscapeSequences.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "SampleDemos.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace demomend;

namespace fs = std::filesystem;

namespace
{
	std::vector<std::byte> PlainDemo()
	{
		DemoBuilder plain;
		plain.Header().Command(MakeSyncTick(1)).Command(MakeConsoleCommand(1, "echo plain")).Stop();
		return plain.Bytes();
	}

	std::vector<std::byte> TruncatedDemo()
	{
		DemoBuilder truncated;
		truncated.Header().Command(MakeSyncTick(1)); // no dem_stop
		return truncated.Bytes();
	}

	// An archive, in the order the tool takes it: a.dem (needs repair),
	// b/broken.dem (truncated), b/c.dem (needs repair), b/plain.dem (needs
	// nothing), z.dem (needs repair); beside them a text file, an earlier
	// run's "repaired" folder and a link to a folder of demos elsewhere, none
	// of which are taken.
	void BuildArchive(const fs::path& root, const fs::path& elsewhere)
	{
		const std::vector<std::byte> everyKind = demobuilder::EveryKindDemo();
		WriteBytesFile(root / "a.dem", everyKind);
		WriteBytesFile(root / "b" / "broken.dem", TruncatedDemo());
		WriteBytesFile(root / "b" / "c.dem", everyKind);
		WriteBytesFile(root / "b" / "plain.dem", PlainDemo());
		WriteBytesFile(root / "z.dem", everyKind);
		WriteTextFile(root / "notes.txt", "not a demo");
		WriteBytesFile(root / "repaired" / "old.dem", everyKind);
		WriteBytesFile(elsewhere / "linked.dem", everyKind);
#if !defined(_WIN32)
		// Links to folders need privileges on Windows, and Wine makes none.
		fs::create_directory_symlink(elsewhere, root / "link");
#endif
	}

	// A relative path written with '/' as the tool prints it on this platform.
	std::string Native(const std::string& path)
	{
		return fs::path(path).make_preferred().string();
	}

	// Every file under the folder, relative to it, links not followed.
	std::set<std::string> Files(const fs::path& root)
	{
		std::set<std::string> files;
		for (const auto& entry : fs::recursive_directory_iterator(root))
			if (entry.is_regular_file() && !entry.is_symlink())
				files.insert(fs::relative(entry.path(), root).string());
		return files;
	}

	struct Summary
	{
		bool found = false;
		int demos = 0, repaired = 0, salvaged = 0, unchanged = 0, failed = 0;
		uint64_t bytes = 0;
	};

	Summary ParseSummary(const std::string& out)
	{
		static const std::regex line(
			"(^|\n)Summary: ([0-9]+) demos?: ([0-9]+) repaired, ([0-9]+) salvaged, ([0-9]+) needed nothing, ([0-9]+) "
			"failed; ([0-9]+) "
			"input bytes in [0-9]+\\.[0-9]{2} s, [0-9]+\\.[0-9] MB/s\n");
		std::smatch m;
		Summary s;
		if (!std::regex_search(out, m, line))
			return s;
		s.found = true;
		s.demos = std::stoi(m[2]);
		s.repaired = std::stoi(m[3]);
		s.salvaged = std::stoi(m[4]);
		s.unchanged = std::stoi(m[5]);
		s.failed = std::stoi(m[6]);
		s.bytes = std::stoull(m[7]);
		return s;
	}

	uint64_t SizeOf(const fs::path& root, const std::vector<std::string>& names)
	{
		uint64_t bytes = 0;
		for (const std::string& name : names)
			bytes += fs::file_size(root / name);
		return bytes;
	}

	// The lines of the text that start with the prefix.
	std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix)
	{
		std::vector<std::string> lines;
		std::istringstream in(text);
		for (std::string line; std::getline(in, line);)
			if (line.starts_with(prefix))
				lines.push_back(line);
		return lines;
	}

	const std::string TruncatedError =
		"void __cdecl BitIOReader::Read<enum DemoCommandType,void>(enum DemoCommandType &,unsigned char): "
		"Attempted to read beyond the end";
}

TEST(Archive, FolderRunsWithAndWithoutKeepGoing)
{
	struct Case
	{
		const char* name;
		std::vector<std::string> options;
		int status;
		std::vector<std::string> processed; // in order
		int repaired, unchanged;
		std::set<std::string> written; // besides the archive's own files
		std::string stopped;           // the line, if the batch stopped
	};
	const std::vector<std::string> all = { "a.dem", "b/broken.dem", "b/c.dem", "b/plain.dem", "z.dem" };
	const Case cases[] = {
		{ "stops at the broken demo", {}, 2, { "a.dem", "b/broken.dem" }, 1, 0, { "repaired/a.dem" },
			"Stopped at ARCHIVE/b/broken.dem: 3 demos were not processed (use -k to keep going)" },
		{ "keeps going", { "-k" }, 2, all, 3, 1, { "repaired/a.dem", "b/repaired/c.dem", "repaired/z.dem" }, "" },
		{ "keeps going quietly on one job", { "--keep-going", "-q", "-j", "1" }, 2, all, 3, 1,
			{ "repaired/a.dem", "b/repaired/c.dem", "repaired/z.dem" }, "" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		const fs::path root = dir / "archive";
		BuildArchive(root, dir / "elsewhere");
		const std::set<std::string> before = Files(root);

		std::vector<std::string> args{ "-i", root.string() };
		args.insert(args.end(), c.options.begin(), c.options.end());
		const ToolResult r = RunTool(args);
		EXPECT_EQ(r.m_Status, c.status) << r.m_Out << r.m_Err;

		std::set<std::string> written, expectedWritten;
		for (const std::string& file : Files(root))
			if (!before.contains(file))
				written.insert(file);
		for (const std::string& file : c.written)
			expectedWritten.insert(Native(file));
		EXPECT_EQ(written, expectedWritten);
		EXPECT_FALSE(fs::exists(dir / "elsewhere" / "repaired"));

		const Summary s = ParseSummary(r.m_Out);
		ASSERT_TRUE(s.found) << r.m_Out;
		EXPECT_EQ(s.demos, int(c.processed.size()));
		EXPECT_EQ(s.repaired, c.repaired);
		EXPECT_EQ(s.unchanged, c.unchanged);
		EXPECT_EQ(s.failed, 1);
		EXPECT_EQ(s.bytes, SizeOf(root, c.processed));
		EXPECT_EQ(LinesStarting(r.m_Out, "Failed: "),
			std::vector<std::string>{ "Failed: " + (root / Native("b/broken.dem")).string() + ": " + TruncatedError });
		std::string stopped = c.stopped;
		if (!stopped.empty())
			stopped.replace(stopped.find("ARCHIVE/b/broken.dem"), 20, (root / Native("b/broken.dem")).string());
		EXPECT_EQ(LinesStarting(r.m_Out, "Stopped at "),
			stopped.empty() ? std::vector<std::string>{} : std::vector<std::string>{ stopped });
		const std::string broken = (root / Native("b/broken.dem")).string();
		EXPECT_TRUE(r.m_Err.ends_with("\n" + TruncatedError + "\n" + broken +
			" ends at byte 1077 without a dem_stop: it was probably cut short; -s keeps what comes before\n"))
			<< r.m_Err;
		EXPECT_EQ(r.m_Err.find("In " + broken), r.m_Err.rfind("In " + broken)) << r.m_Err;

		// Quiet leaves out the loading, decoding, writing and repair lines
		// (its own one line a demo is tested with the quiet runs).
		const bool quiet = std::find(c.options.begin(), c.options.end(), "-q") != c.options.end();
		std::vector<std::string> loaded;
		for (const std::string& line : LinesStarting(r.m_Out, "Loading "))
			if (!line.ends_with("bytes into RAM..."))
				loaded.push_back(line);
		std::vector<std::string> expectedLoaded;
		if (!quiet)
			for (const std::string& name : c.processed)
				expectedLoaded.push_back("Loading " + (root / Native(name)).string() + "...");
		EXPECT_EQ(loaded, expectedLoaded);
		for (const char* progress : { "Decoding demo...", "Writing output demo", "Processing folder", "test: " })
			EXPECT_EQ(r.m_Out.find(progress) == std::string::npos, quiet) << progress;
		EXPECT_EQ(LinesStarting(r.m_Out, "Added missing static baseline ").size(), quiet ? 0u : 2u * c.repaired);
	}
}

TEST(Archive, KeepGoingEndsWithTheWorstStatus)
{
	struct Case
	{
		std::vector<std::string> lines;
		std::vector<std::string> options;
		int status;
		int failed;
		int salvaged = 0;
	};
	const Case cases[] = {
		{ { "good.dem", "missing.dem", "good.dem" }, {}, 1, 1 },
		{ { "missing.dem", "broken.dem", "good.dem" }, {}, 2, 2 },
		{ { "broken.dem", "missing.dem" }, {}, 2, 2 },
		{ { "good.dem", "plain.dem" }, {}, 0, 0 },
		{ { "cut.dem", "broken.dem", "good.dem" }, {}, 2, 2 },
		// With -s the complete demo gets its playback fields set too.
		{ { "cut.dem", "missing.dem", "good.dem" }, { "-s" }, 1, 1, 2 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(::testing::PrintToString(c.lines) + ::testing::PrintToString(c.options));
		TempDir dir;
		WriteBytesFile(dir / "good.dem", demobuilder::EveryKindDemo());
		WriteBytesFile(dir / "plain.dem", PlainDemo());
		WriteBytesFile(dir / "broken.dem", TruncatedDemo());
		const std::vector<std::byte> everyKind = demobuilder::EveryKindDemo();
		// Cut short in its last commands: salvage keeps the rest.
		WriteBytesFile(dir / "cut.dem", std::vector<std::byte>(everyKind.begin(), everyKind.end() - 30));
		std::string list;
		for (const std::string& line : c.lines)
			list += line + "\n";
		WriteTextFile(dir / "list.txt", list);

		std::vector<std::string> args{ "-i", "list.txt", "-k" };
		args.insert(args.end(), c.options.begin(), c.options.end());
		const ToolResult r = RunTool(args, dir.Path());
		EXPECT_EQ(r.m_Status, c.status) << r.m_Out << r.m_Err;
		const Summary s = ParseSummary(r.m_Out);
		ASSERT_TRUE(s.found) << r.m_Out;
		EXPECT_EQ(s.demos, int(c.lines.size()));
		EXPECT_EQ(s.failed, c.failed);
		EXPECT_EQ(s.salvaged, c.salvaged);
		EXPECT_EQ(LinesStarting(r.m_Out, "Failed: ").size(), size_t(c.failed));
		EXPECT_TRUE(LinesStarting(r.m_Out, "Stopped at ").empty());

		// Without the options of an archive run, a list prints what it
		// always printed: no summary.
		const ToolResult plain = RunTool({ "-i", "list.txt" }, dir.Path());
		EXPECT_FALSE(ParseSummary(plain.m_Out).found) << plain.m_Out;
	}
}

TEST(Archive, InputsThatAreNoArchive)
{
	TempDir dir;
	// Only what the tool does not take: a repaired folder, a text file, a
	// demo's backup.
	WriteBytesFile(dir / "empty" / "repaired" / "a.dem", PlainDemo());
	WriteTextFile(dir / "empty" / "notes.txt", "");
	WriteBytesFile(dir / "empty" / "B.DEM.old", PlainDemo());
	fs::create_directory(dir / "folder.txt");
	WriteBytesFile(dir / "one.dem", demobuilder::EveryKindDemo());

	struct Case
	{
		std::vector<std::string> args;
		int status;
		std::string out;
	};
	const std::string root = dir.Path().string();
	std::string quotedRoot; // as the list path is quoted: a backslash before each backslash (Windows)
	for (const char c : root)
		quotedRoot += c == '\\' ? std::string("\\\\") : std::string(1, c);
	const Case cases[] = {
		{ { "-i", root + "/empty" }, 1, "No demos (files ending in .dem) found in folder " + root + "/empty.\n" },
		{ { "-i", root + "/empty", "-k", "-q" }, 1,
			"No demos (files ending in .dem) found in folder " + root + "/empty.\n" },
		// A folder named like a list is still a list that cannot be opened.
		{ { "-i", root + "/folder.txt" }, 1,
			"Processing list file \"" + quotedRoot + "/folder.txt\".\nUnable to open list file " + root +
				"/folder.txt for read.\n" },
		{ { "-i", root + "/nowhere" }, 1, "Unable to open input file " + root + "/nowhere for read.\n" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(::testing::PrintToString(c.args));
		const ToolResult r = RunTool(c.args);
		EXPECT_EQ(r.m_Status, c.status);
		EXPECT_NE(r.m_Out.find(c.out), std::string::npos) << r.m_Out;
		EXPECT_EQ(r.m_Out.find("Summary"), std::string::npos);
		EXPECT_EQ(r.m_Err, "");
	}
	EXPECT_FALSE(fs::exists(dir / "empty" / "repaired" / "repaired"));

	// -k with one demo changes nothing.
	const ToolResult alone = RunTool({ "-i", root + "/one.dem", "-o", root + "/out.dem" });
	fs::remove(dir / "out.dem");
	const ToolResult keepGoing = RunTool({ "-k", "-i", root + "/one.dem", "-o", root + "/out.dem" });
	EXPECT_EQ(keepGoing.m_Status, alone.m_Status);
	EXPECT_EQ(keepGoing.m_Out, alone.m_Out);
	EXPECT_EQ(keepGoing.m_Err, alone.m_Err);
	EXPECT_TRUE(fs::exists(dir / "out.dem"));
}

// The status line is drawn on a terminal, made here from a POSIX pseudo-terminal.
#if !defined(_WIN32)
namespace
{
	// What a terminal shows of the bytes: the lines that were ended, and the
	// line the cursor is on, without trailing blanks. A carriage return goes
	// back to the first column, and what follows overwrites.
	struct Screen
	{
		std::vector<std::string> lines;
		std::string last;
	};

	Screen Render(const std::string& bytes)
	{
		Screen screen;
		std::string line;
		size_t column = 0;
		auto trimmed = [](std::string text) {
			text.erase(text.find_last_not_of(' ') + 1);
			return text;
		};
		for (const char c : cc::StripEscapes(bytes))
		{
			if (c == '\r')
				column = 0;
			else if (c == '\n')
			{
				screen.lines.push_back(trimmed(line));
				line.clear();
				column = 0;
			}
			else
			{
				if (column < line.size())
					line[column] = c;
				else
					line.push_back(c);
				++column;
			}
		}
		screen.last = trimmed(line);
		return screen;
	}
}

TEST(Archive, ProgressLineOnlyOnATerminal)
{
	TempDir dir;
	for (int i = 0; i < 4; ++i)
		WriteBytesFile(dir / ("d" + std::to_string(i) + ".dem"), demobuilder::EveryKindDemo());
	WriteBytesFile(dir / "e.dem", TruncatedDemo());

	for (const std::vector<std::string>& options :
		 { std::vector<std::string>{ "-k" }, std::vector<std::string>{ "-k", "-j", "1" } })
	{
		SCOPED_TRACE(::testing::PrintToString(options));
		std::vector<std::string> args{ "-i", dir.Path().string() };
		args.insert(args.end(), options.begin(), options.end());

		const auto [terminal, out] = RunToolOnTerminal(args);
		// Drawn in place, with the total; every line printed comes out whole,
		// without status text mixed in, and nothing is left at the end.
		EXPECT_TRUE(std::regex_search(terminal, std::regex("\r[0-5]/5 demos done, "))) << terminal;
		const Screen screen = Render(terminal);
		ASSERT_GE(screen.lines.size(), 2u) << terminal;
		EXPECT_EQ(screen.lines[screen.lines.size() - 2], TruncatedError) << terminal;
		EXPECT_EQ(screen.lines.back(), (dir / "e.dem").string() +
				" ends at byte 1077 without a dem_stop: it was probably cut short; -s keeps what comes before")
			<< terminal;
		for (const std::string& line : screen.lines)
			EXPECT_EQ(line.find("demos done"), std::string::npos) << line;
		EXPECT_EQ(screen.last, "") << terminal;
		EXPECT_EQ(out.find('\r'), std::string::npos);
		EXPECT_EQ(out.find("demos done"), std::string::npos);
		EXPECT_TRUE(ParseSummary(out).found) << out;

		// On a pipe there is no status line at all.
		const ToolResult piped = RunTool(args);
		EXPECT_EQ(piped.m_Err.find('\r'), std::string::npos);
		EXPECT_EQ(piped.m_Err.find("demos done"), std::string::npos);
		EXPECT_EQ(piped.m_Out.find("demos done"), std::string::npos);
	}
}

TEST(Archive, ProgressLineShowsNamesVisiblyAndWithinTheTerminal)
{
	// A demo named to set the window title and clear the screen, and with
	// wide characters beyond the terminal's 40 columns. Long enough that
	// the status line is drawn while it is the one being processed.
	TempDir dir;
	const std::string name = "\x1b]0;owned\a\x1b[2J\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.dem";
	{
		DemoBuilder b;
		b.Header();
		for (int tick = 0; tick < 50000; ++tick)
			b.Command(MakeConsoleCommand(tick, "echo a console command of some length"));
		b.Stop();
		b.WriteFile(dir / name);
	}
	const auto [terminal, out] = RunToolOnTerminal({ "-i", ".", "-j", "1", "-P", "demo" }, 50, dir.Path());
	// Nothing of the name reaches the terminal as a control: only the tool's
	// own colour escapes and carriage returns.
	const std::string stripped = cc::StripEscapes(terminal);
	for (const char c : stripped)
		EXPECT_TRUE(c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
	EXPECT_EQ(terminal.find("\x1b]"), std::string::npos);
	EXPECT_EQ(terminal.find("\x1b[2J"), std::string::npos);
	EXPECT_NE(terminal.find("now ./\\x1B]0;owned\\x07\\x1B[2J\xe6\x97\xa5"), std::string::npos) << terminal;
	// Each drawing of the line stays within 49 columns and ends on a whole
	// character: every character here takes one column but the wide ones
	// (three bytes from E6 or E8 on), which take two.
	size_t start = 0;
	while ((start = stripped.find('\r', start)) != std::string::npos)
	{
		const size_t end = stripped.find_first_of("\r\n", start + 1);
		const std::string drawn = stripped.substr(start + 1, end == std::string::npos ? end : end - start - 1);
		size_t columns = 0, leads = 0, beyondAscii = 0;
		for (const char c : drawn)
		{
			const auto byte = static_cast<unsigned char>(c);
			leads += byte == 0xE6 || byte == 0xE8;
			beyondAscii += byte >= 0x80;
			columns += byte == 0xE6 || byte == 0xE8 ? 2 : byte < 0x80 ? 1 : 0;
		}
		EXPECT_LE(columns, 49u) << drawn;
		EXPECT_EQ(beyondAscii, 3 * leads) << drawn;
		++start;
	}
}
#endif

#if !defined(_WIN32)
TEST(Archive, AnUnreadableSubfolderFailsAloneInItsTurn)
{
	// Root reads every folder, so root runs the tool as nobody, in folders
	// anybody may enter.
	TempDir dir;
	const fs::path root = dir / "archive";
	WriteBytesFile(root / "a.dem", PlainDemo());
	WriteBytesFile(root / "locked" / "b.dem", PlainDemo());
	WriteBytesFile(root / "z.dem", PlainDemo());
	for (const fs::path& folder : { dir.Path(), root })
		fs::permissions(folder, fs::perms::all);
	fs::permissions(root / "locked", fs::perms::none);
	const std::vector<std::string> asNobody = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
		"--clear-groups", DEMOMEND_TOOL_PATH };
	auto run = [&](std::vector<std::string> args) {
		if (geteuid() != 0)
			return RunTool(args);
		args.insert(args.begin(), asNobody.begin(), asNobody.end());
		return RunProgram(args);
	};

	const std::string locked = (root / "locked").string();
	const std::string reason = "Unable to read folder " + locked + ".\nReason: Permission denied\n";
	const std::string failed =
		"Failed: " + locked + ": Unable to read folder " + locked + ". Reason: Permission denied";
	struct Case
	{
		bool keepGoing;
		std::vector<std::string> loaded;
	};
	const Case cases[] = {
		{ true, { "a.dem", "z.dem" } },
		// In order, the folder stops the batch as a demo would.
		{ false, { "a.dem" } },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.keepGoing ? "-k" : "without -k");
		std::vector<std::string> args{ "-i", root.string(), "-j", "2" };
		if (c.keepGoing)
			args.push_back("-k");
		const ToolResult r = run(args);
		EXPECT_EQ(r.m_Status, 1) << r.m_Out << r.m_Err;
		EXPECT_NE(r.m_Out.find("Processing folder \"" + root.string() + "\": 2 demos.\n"), std::string::npos)
			<< r.m_Out;
		EXPECT_NE(r.m_Out.find(reason), std::string::npos) << r.m_Out;
		EXPECT_EQ(LinesStarting(r.m_Out, "Failed: "), std::vector<std::string>{ failed });
		std::vector<std::string> expected;
		for (const std::string& name : c.loaded)
			expected.push_back((root / name).string());
		EXPECT_EQ(LoadedDemos(r.m_Out), expected);
	}
	fs::permissions(root / "locked", fs::perms::owner_all);
}
#endif
