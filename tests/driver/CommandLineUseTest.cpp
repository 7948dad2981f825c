// What a user meets running the tool: checks without -o, quiet runs, list
// files with blank and comment lines, an output folder for batches, names in
// any case, errors that say what they mean, and exports to standard output
// and of salvaged demos.
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "SampleDemos.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace demomend;

namespace fs = std::filesystem;

namespace
{
	// Needs nothing.
	std::vector<std::byte> PlainDemo()
	{
		DemoBuilder plain;
		plain.Header().Command(MakeSyncTick(1)).Command(MakeConsoleCommand(1, "echo plain")).Stop();
		return plain.Bytes();
	}

	// Lacks two static baselines.
	std::vector<std::byte> RepairDemo()
	{
		return demobuilder::EveryKindDemo();
	}

	// The demo that needs repair, cut short in its last commands: salvage
	// keeps the rest, repaired.
	std::vector<std::byte> CutDemo()
	{
		const std::vector<std::byte> whole = RepairDemo();
		return std::vector<std::byte>(whole.begin(), whole.end() - 30);
	}

	// Ends after a command, without dem_stop: nothing to salvage.
	std::vector<std::byte> BrokenDemo()
	{
		DemoBuilder truncated;
		truncated.Header().Command(MakeSyncTick(1));
		return truncated.Bytes();
	}

	std::vector<std::string> Lines(const std::string& text)
	{
		std::vector<std::string> lines;
		std::istringstream in(text);
		for (std::string line; std::getline(in, line);)
			lines.push_back(line);
		return lines;
	}

	// Every file under the folder, relative to it, with '/' between names.
	std::set<std::string> Files(const fs::path& root)
	{
		std::set<std::string> files;
		for (const auto& entry : fs::recursive_directory_iterator(root))
			files.insert(fs::relative(entry.path(), root).generic_string() + (entry.is_directory() ? "/" : ""));
		return files;
	}

	const std::string TruncatedError =
		"void __cdecl BitIOReader::Read<enum DemoCommandType,void>(enum DemoCommandType &,unsigned char): "
		"Attempted to read beyond the end";
	const std::string Check = "; -o PATH writes a repaired copy";
}

TEST(CommandLineUse, OneDemoWithoutAnOutputIsACheck)
{
	struct Case
	{
		const char* name;
		std::vector<std::byte> demo;
		std::vector<std::string> options;
		std::string lastLine; // "NAME" stands for the demo's path
		std::set<std::string> files;
	};
	const Case cases[] = {
		{ "needs repair", RepairDemo(), {}, "Nothing written: the demo lacks 2 static baselines" + Check, { "x.dem" } },
		{ "quiet", RepairDemo(), { "-q" }, "NAME: not written: the demo lacks 2 static baselines" + Check, { "x.dem" } },
		// The README's example: the export is what the run is for.
		{ "export", RepairDemo(), { "-e", "EXPORT", "--export-only", "game_event,player" },
			"Writing export (EXPORT)", { "x.dem", "x.jsonl" } },
		{ "salvage", CutDemo(), { "-s" },
			"Nothing written: the demo lacks 2 static baselines and needs salvage" + Check, { "x.dem" } },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		const fs::path demo = dir / "x.dem";
		WriteBytesFile(demo, c.demo);
		std::vector<std::string> args{ "-i", demo.string() };
		for (const std::string& option : c.options)
			args.push_back(option == "EXPORT" ? (dir / "x.jsonl").string() : option);
		const ToolResult r = RunTool(args);
		EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
		EXPECT_EQ(r.m_Err, "");
		std::string last = c.lastLine;
		if (last.starts_with("NAME"))
			last.replace(0, 4, demo.string());
		if (const size_t at = last.find("EXPORT"); at != std::string::npos)
			last.replace(at, 6, (dir / "x.jsonl").string());
		EXPECT_TRUE(r.m_Out.ends_with("\n" + last + "\n") || r.m_Out == last + "\n") << r.m_Out;
		EXPECT_EQ(r.m_Out.find("Writing output demo"), std::string::npos) << r.m_Out;
		EXPECT_EQ(Files(dir.Path()), c.files);
	}
}

TEST(CommandLineUse, QuietRunsSayOneLineADemo)
{
	TempDir dir;
	WriteBytesFile(dir / "good.dem", RepairDemo());
	WriteBytesFile(dir / "plain.dem", PlainDemo());
	WriteBytesFile(dir / "cut.dem", CutDemo());
	WriteBytesFile(dir / "broken.dem", BrokenDemo());
	const std::string missing =
		"missing.dem: failed: Unable to open input file missing.dem for read. Reason: No such file or directory";
	struct Case
	{
		const char* name;
		std::vector<std::string> options;
		std::string list;
		int status;
		std::vector<std::string> lines; // one a demo, then the summary's counts
	};
	const Case cases[] = {
		{ "every outcome", { "-k" }, "good.dem\nplain.dem\nbroken.dem\nmissing.dem\n", 2,
			{ "good.dem: repaired, 2 static baselines added", "plain.dem: needed nothing",
				"broken.dem: failed: " + TruncatedError, missing,
				"Summary: 4 demos: 1 repaired, 0 salvaged, 1 needed nothing, 2 failed; " } },
		{ "salvage", { "-s" }, "cut.dem\n", 0,
			{ "cut.dem: salvaged, 2 static baselines added",
				"Summary: 1 demo: 0 repaired, 1 salvaged, 0 needed nothing, 0 failed; " } },
		{ "stops", {}, "missing.dem\ngood.dem\n", 1,
			{ missing, "Summary: 1 demo: 0 repaired, 0 salvaged, 0 needed nothing, 1 failed; " } },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		WriteTextFile(dir / "list.txt", c.list);
		std::vector<std::string> args{ "-q", "-i", "list.txt" };
		args.insert(args.end(), c.options.begin(), c.options.end());
		const ToolResult r = RunTool(args, dir.Path());
		EXPECT_EQ(r.m_Status, c.status) << r.m_Out << r.m_Err;
		// Besides the warnings of salvage and the red lines of a demo that
		// cannot be opened, one line a demo and the summary's.
		std::vector<std::string> lines;
		for (const std::string& line : Lines(r.m_Out))
			if (!line.starts_with("Salvage: ") && !line.starts_with("Set the header's ") &&
				!line.starts_with("Nothing of the demo can be salvaged: ") &&
				!line.starts_with("Unable to open input file missing.dem") && !line.starts_with("Reason: ") &&
				!line.starts_with("Failed: ") && !line.starts_with("Stopped at "))
				lines.push_back(line);
		ASSERT_EQ(lines.size(), c.lines.size()) << r.m_Out;
		lines.back().erase(std::min(lines.back().size(), c.lines.back().size()));
		EXPECT_EQ(lines, c.lines);
	}
	// The errors stay on standard error.
	const ToolResult r = RunTool({ "-q", "-i", "broken.dem" }, dir.Path());
	EXPECT_NE(r.m_Err.find("In broken.dem, while reading command 1"), std::string::npos) << r.m_Err;
	EXPECT_EQ(r.m_Out, "broken.dem: failed: " + TruncatedError + "\n");

	// Without -q every line is as it was, the repair's among them.
	WriteTextFile(dir / "list.txt", "good.dem\n");
	const ToolResult loud = RunTool({ "-i", "list.txt" }, dir.Path());
	EXPECT_NE(loud.m_Out.find("Added missing static baseline 2 at position "), std::string::npos);
	EXPECT_EQ(loud.m_Out.find("good.dem: "), std::string::npos) << loud.m_Out;
}

TEST(CommandLineUse, ListLinesThatNameNoDemo)
{
	// Blank lines (a lone CR, blanks and tabs among them) and lines that
	// start with '#' are skipped wherever they are; a name with blanks in it
	// or around it is taken as it stands.
	struct Case
	{
		const char* name;
		std::string list;
		std::vector<std::string> loaded;
	};
	const Case cases[] = {
		{ "first line blank", "\na.dem\n", { "a.dem" } },
		{ "last line blank", "a.dem\n\n", { "a.dem" } },
		{ "lone CR", "a.dem\r\n\r\nb c.dem\r\n", { "a.dem", "b c.dem" } },
		{ "blanks and tabs", "  \n\t\na.dem\n \t \r\n", { "a.dem" } },
		{ "comments", "# demos of the final\na.dem\n#b c.dem\n  # not a comment.dem\n",
			{ "a.dem", "  # not a comment.dem" } },
#if !defined(_WIN32)
		// Windows drops blanks at the end of a name.
		{ "names with blanks", " a.dem\nb c.dem \n", { " a.dem", "b c.dem " } },
#endif
		{ "nothing but comments", "# none yet\n\n", {} },
	};
	TempDir dir;
	for (const Case& c : cases)
		for (const std::string& name : c.loaded)
			WriteBytesFile(dir / name, PlainDemo());
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		WriteTextFile(dir / "list.txt", c.list);
		const ToolResult r = RunTool({ "-i", "list.txt" }, dir.Path());
		EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
		EXPECT_EQ(r.m_Err, "");
		EXPECT_EQ(LoadedDemos(r.m_Out), c.loaded);
	}
}

TEST(CommandLineUse, OutputFolderForBatches)
{
	TempDir dir;
	const fs::path lists = dir / "lists";
	WriteBytesFile(lists / "a.dem", RepairDemo());
	WriteBytesFile(lists / "sub" / "b.dem", RepairDemo());
	WriteBytesFile(dir / "c.dem", RepairDemo());
	WriteBytesFile(dir / "abs" / "d.dem", RepairDemo());
	WriteBytesFile(lists / "plain.dem", PlainDemo());
	WriteBytesFile(lists / "sub" / "broken.dem", BrokenDemo());
	const fs::path absolute = dir / "abs" / "d.dem";
	WriteTextFile(lists / "list.txt",
		"a.dem\nsub/b.dem\n../c.dem\n" + absolute.string() + "\nplain.dem\nsub/broken.dem\n");
	const std::set<std::string> before = Files(dir.Path());

	// The same layout under the output folder as under an export folder:
	// an absolute line loses its root, ".." becomes "up". Nothing else is
	// made, no "repaired" folder, and the failing demo leaves nothing.
	const fs::path out = dir / "out";
	const ToolResult r = RunTool({ "-k", "-i", (lists / "list.txt").string(), "-O", out.string() });
	EXPECT_EQ(r.m_Status, 2) << r.m_Out << r.m_Err;
	std::set<std::string> expected = before;
	const std::string absoluteBelow = absolute.relative_path().generic_string();
	for (const std::string& file : { std::string("out/"), std::string("out/a.dem"), std::string("out/sub/"),
			 std::string("out/sub/b.dem"), std::string("out/up/"), std::string("out/up/c.dem"),
			 "out/" + absoluteBelow })
		expected.insert(file);
	for (fs::path folder = fs::path(absoluteBelow).parent_path(); !folder.empty(); folder = folder.parent_path())
		expected.insert("out/" + folder.generic_string() + "/");
	EXPECT_EQ(Files(dir.Path()), expected);
	EXPECT_EQ(ReadFileBytes(out / "a.dem"), ReadFileBytes(out / "sub" / "b.dem"));

	// Two lines that land on one output path: refused before anything is
	// done, naming both lines by their numbers in the file.
	WriteBytesFile(lists / "up" / "c.dem", RepairDemo());
	WriteTextFile(lists / "clash.txt", "# the same demo twice\n\nup/c.dem\n../c.dem\n");
	const ToolResult clash = RunTool({ "-i", (lists / "clash.txt").string(), "-O", (dir / "clash").string() });
	EXPECT_EQ(clash.m_Status, 1) << clash.m_Out << clash.m_Err;
	EXPECT_NE(clash.m_Out.find("Refusing the batch: the repaired demos of list line 3 and list line 4 are both " +
				  (dir / "clash" / "up" / "c.dem").string() + "\n"),
		std::string::npos)
		<< clash.m_Out;
	EXPECT_TRUE(LoadedDemos(clash.m_Out).empty());
	EXPECT_FALSE(fs::exists(dir / "clash"));

	// A folder whose output folder is inside it: a second run does not take
	// the first one's outputs.
	TempDir archive;
	WriteBytesFile(archive / "x.dem", RepairDemo());
	WriteBytesFile(archive / "y" / "z.dem", RepairDemo());
	for (int run = 0; run < 2; ++run)
	{
		const ToolResult again = RunTool({ "-q", "-i", archive.Path().string(), "-O", (archive / "fixed").string() });
		EXPECT_EQ(again.m_Status, 0) << again.m_Out << again.m_Err;
		EXPECT_NE(again.m_Out.find("Summary: 2 demos: 2 repaired"), std::string::npos) << again.m_Out;
	}
	EXPECT_EQ(Files(archive.Path()),
		(std::set<std::string>{ "fixed/", "fixed/x.dem", "fixed/y/", "fixed/y/z.dem", "x.dem", "y/", "y/z.dem" }));
}

TEST(CommandLineUse, OptionsForOneDemoOrForABatch)
{
	TempDir dir;
	WriteBytesFile(dir / "a.dem", RepairDemo());
	WriteTextFile(dir / "list.txt", "a.dem\n");
	const std::string oneDemo =
		"-o is for one demo: the repaired demos of a list or a folder go under -O DIR (--output-folder)\n";
	struct Case
	{
		std::vector<std::string> args;
		std::string err;
	};
	const Case cases[] = {
		{ { "-i", "list.txt", "-o", "x.dem" }, oneDemo },
		{ { "-i", ".", "-o", "x.dem" }, oneDemo },
		{ { "-i", "a.dem", "-O", "out" }, "-O is for a list or a folder: one demo is written to -o PATH\n" },
		{ { "-i", "list.txt", "-e", "-" },
			"-e - (standard output) is for one demo: the exports of a list or a folder go under -e DIR\n" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(::testing::PrintToString(c.args));
		const ToolResult r = RunTool(c.args, dir.Path());
		EXPECT_EQ(r.m_Status, 1);
		EXPECT_EQ(r.m_Out, "");
		EXPECT_EQ(r.m_Err, c.err);
		EXPECT_EQ(Files(dir.Path()), (std::set<std::string>{ "a.dem", "list.txt" }));
	}
}

TEST(CommandLineUse, NamesInAnyCase)
{
	TempDir dir;
	for (const char* name : { "A.DEM", "b.Dem", "c.dem", "notes.TXT", "d.dem.bak" })
		WriteBytesFile(dir / "archive" / name, PlainDemo());
	const ToolResult folder = RunTool({ "-i", (dir / "archive").string() });
	EXPECT_EQ(folder.m_Status, 0) << folder.m_Out << folder.m_Err;
	const fs::path archive = dir / "archive";
	EXPECT_EQ(LoadedDemos(folder.m_Out),
		(std::vector<std::string>{ (archive / "A.DEM").string(), (archive / "b.Dem").string(), (archive / "c.dem").string() }));

	WriteTextFile(dir / "LIST.TXT", "archive/c.dem\n");
	const ToolResult list = RunTool({ "-i", "LIST.TXT" }, dir.Path());
	EXPECT_EQ(list.m_Status, 0) << list.m_Out << list.m_Err;
	EXPECT_TRUE(list.m_Out.starts_with("Processing list file \"LIST.TXT\".\n")) << list.m_Out;
	EXPECT_EQ(LoadedDemos(list.m_Out), std::vector<std::string>{ "archive/c.dem" });
}

TEST(CommandLineUse, ErrorsSayWhatTheyMean)
{
	// The lines of the error stay as they are; one plain line after them
	// says what it means, where it means something plain.
	struct Case
	{
		const char* name;
		std::vector<std::byte> bytes;
		std::vector<std::string> options;
		std::string error; // the exception's line
		std::string hint;  // after the demo's path; empty for none
	};
	// Longer than a header: its text is read as one, and its next byte as a
	// command's type.
	std::string lines;
	while (lines.size() < 2000)
		lines += "player,kills\nsomeone,3\n";
	const std::vector<std::byte> text = ToBytes(lines);
	const std::vector<std::byte> cut = CutDemo();
	const std::vector<std::byte> whole = RepairDemo();
	const Case cases[] = {
		{ "text file", text, {}, "not implemented", " is not a demo recording (it does not start with the demo stamp)" },
		{ "empty file", {}, {},
			"void __cdecl BitIOReader::Peek<char,void>(char &,const class BitPosition &,unsigned char) const: "
			"Attempted to peek beyond the end",
			" is not a demo recording (it does not start with the demo stamp)" },
		{ "header cut short", std::vector<std::byte>(whole.begin(), whole.begin() + 600), {}, "",
			" ends inside its header, at byte 600: it is not a whole demo recording" },
		{ "cut inside a command", cut, {}, "",
			" ends inside command COMMAND at byte " + std::to_string(cut.size()) +
				": it was probably cut short; -s keeps what comes before" },
		{ "no dem_stop", BrokenDemo(), {}, TruncatedError,
			" ends at byte 1077 without a dem_stop: it was probably cut short; -s keeps what comes before" },
		// Salvage was asked for, and could not keep anything.
		{ "no dem_stop, with -s", BrokenDemo(), { "-s" }, TruncatedError,
			" ends at byte 1077 without a dem_stop: it was probably cut short" },
		{ "unknown command", DemoBuilder().Header().TypeByte(9).Bytes(), {}, "not implemented", "" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		const fs::path demo = dir / "x.dem";
		WriteBytesFile(demo, c.bytes);
		std::vector<std::string> args{ "-i", demo.string() };
		args.insert(args.end(), c.options.begin(), c.options.end());
		const ToolResult r = RunTool(args);
		EXPECT_EQ(r.m_Status, 2) << r.m_Out << r.m_Err;
		const std::vector<std::string> lines = Lines(r.m_Err);
		ASSERT_EQ(lines.size(), c.hint.empty() ? 2u : 3u) << r.m_Err;
		EXPECT_TRUE(lines[0].starts_with("In " + demo.string() + ", while reading ")) << lines[0];
		if (!c.error.empty())
		{
			EXPECT_EQ(lines[1], c.error);
		}
		if (c.hint.empty())
			continue;
		std::string hint = c.hint;
		if (const size_t at = hint.find("COMMAND"); at != std::string::npos)
		{
			// The command the first line names.
			std::smatch m;
			ASSERT_TRUE(std::regex_search(lines[0], m, std::regex("command ([0-9]+)")));
			hint.replace(at, 7, m[1].str());
		}
		EXPECT_EQ(lines[2], demo.string() + hint);
	}
}

TEST(CommandLineUse, ExportToStandardOutput)
{
	TempDir dir;
	const fs::path demo = dir / "x.dem";
	WriteBytesFile(demo, RepairDemo());
	const ToolResult file = RunTool({ "-i", demo.string(), "-e", (dir / "x.jsonl").string() });
	ASSERT_EQ(file.m_Status, 0) << file.m_Out << file.m_Err;
	const std::vector<std::byte> exported = ReadFileBytes(dir / "x.jsonl");

	// The same lines on standard output; what the run prints goes to
	// standard error, and only the export file is missing from it.
	const ToolResult piped = RunToolThroughPipes({ "-i", demo.string(), "-e", "-" });
	EXPECT_EQ(piped.m_Status, 0) << piped.m_Err;
	const std::string exportedText(reinterpret_cast<const char*>(exported.data()), exported.size());
	EXPECT_EQ(piped.m_Out, exportedText);
	std::string expectedErr = file.m_Out;
	expectedErr.erase(expectedErr.find("Writing export ("));
	EXPECT_EQ(piped.m_Err, expectedErr);

	// Kinds may be listed with blanks after the commas.
	const ToolResult spaced = RunTool({ "-i", demo.string(), "-e", "-", "--export-only", "game_event, player" });
	const ToolResult tight = RunTool({ "-i", demo.string(), "-e", "-", "--export-only", "game_event,player" });
	EXPECT_EQ(spaced.m_Status, 0) << spaced.m_Err;
	EXPECT_EQ(spaced.m_Out, tight.m_Out);
	EXPECT_NE(spaced.m_Out.find("\"type\":\"player\""), std::string::npos) << spaced.m_Out;

	// A demo that fails leaves nothing on standard output.
	WriteBytesFile(dir / "broken.dem", BrokenDemo());
	const ToolResult broken = RunTool({ "-i", (dir / "broken.dem").string(), "-e", "-" });
	EXPECT_EQ(broken.m_Status, 2);
	EXPECT_EQ(broken.m_Out, "");
	EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{ "broken.dem", "x.dem", "x.jsonl" }));
}

TEST(CommandLineUse, ExportOfASalvagedDemo)
{
	// The export of a cut demo holds the lines of what salvage kept: those
	// of the salvaged demo's own export, but for the header (as read) and
	// the summary, which says it was salvaged and which baselines the
	// repair added.
	TempDir dir;
	WriteBytesFile(dir / "cut.dem", CutDemo());
	const ToolResult salvaged = RunTool({ "-s", "-i", "cut.dem", "-o", "kept.dem", "-e", "cut.jsonl" }, dir.Path());
	ASSERT_EQ(salvaged.m_Status, 0) << salvaged.m_Out << salvaged.m_Err;
	const ToolResult again = RunTool({ "-i", "kept.dem", "-e", "kept.jsonl" }, dir.Path());
	ASSERT_EQ(again.m_Status, 0) << again.m_Out << again.m_Err;

	auto read = [&](const char* name) {
		const std::vector<std::byte> bytes = ReadFileBytes(dir / name);
		return Lines(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
	};
	const std::vector<std::string> cut = read("cut.jsonl");
	const std::vector<std::string> kept = read("kept.jsonl");
	ASSERT_GE(cut.size(), 3u);
	ASSERT_EQ(cut.size(), kept.size());
	EXPECT_EQ(std::vector<std::string>(cut.begin() + 1, cut.end() - 1),
		std::vector<std::string>(kept.begin() + 1, kept.end() - 1));

	const nlohmann::json summary = nlohmann::json::parse(cut.back());
	EXPECT_EQ(summary["type"], "summary");
	EXPECT_EQ(summary["salvaged"], true);
	EXPECT_EQ(summary["repaired"], true);
	EXPECT_EQ(summary["added_baselines"].size(), 2u);
	EXPECT_EQ(summary["counts"], nlohmann::json::parse(kept.back())["counts"]);
	EXPECT_FALSE(nlohmann::json::parse(kept.back()).contains("salvaged"));
}
