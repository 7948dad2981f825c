/*
 * Runs the built tool as a separate process on small demos made on the spot, and compares its exit
 * status, standard output, standard error and the files left in a temporary folder with exact
 * expectations. Each test writes its demo first, since the expected opening lines are computed
 * from the file's size on disk. Changing the bytes of the shared small demo shifts the bit
 * positions that the trace test spells out.
 */
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "world/WorldState.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "StringTableBuilder.h"

#include <gtest/gtest.h>

using namespace demomend;

namespace fs = std::filesystem;

namespace
{
	// Header (1072 bytes, so the first type byte ends at bit 8584), a sync
	// tick, a console command and a user command.
	void WriteSmallDemo(const fs::path& path)
	{
		DemoBuilder b;
		// The traced positions depend on these sizes. The console command, for example, takes 8
		// bits of type, 32 of tick, 32 of length and 64 for the seven characters and their
		// terminator, which leads from bit 8616 to bit 8752.
		b.Header()
			.Command(MakeSyncTick(7))
			.Command(MakeConsoleCommand(8, "echo hi"))
			.Command(MakeUserCommand(9, 3, ToBytes({ 0xAB, 0x00 })))
			.Stop();
		b.WriteFile(path);
	}

	// What the tool prints before any trace or error. The input must already exist, because its
	// size is read here, and the test must be built with the same WorldState layout as the tool
	// for the first line to match.
	std::string Preamble(const fs::path& input)
	{
		return "test: sizeof(WorldState) = " + std::to_string(sizeof(WorldState)) + " (" +
			std::to_string(sizeof(WorldState) / 1024) + " KB)\nLoading " + input.string() + "...\nLoading " +
			std::to_string(fs::file_size(input)) + " bytes into RAM...\nDecoding demo...\n";
	}
}

// Covers no output path, a separate one, and one equal to the input. The folder listing must hold
// the input alone, so neither out.dem nor a leftover temporary file is accepted.
TEST(Tool, SimpleDemoNeedsNoRepairAndWritesNothing)
{
	TempDir dir;
	const fs::path input = dir / "small.dem";
	WriteSmallDemo(input);
	for (const std::vector<std::string>& args : { std::vector<std::string>{ "-i", input.string() },
			 std::vector<std::string>{ "-i", input.string(), "-o", (dir / "out.dem").string() },
			 std::vector<std::string>{ "-i", input.string(), "-o", input.string() } })
	{
		const ToolResult r = RunTool(args);
		EXPECT_EQ(r.m_Status, 0);
		EXPECT_EQ(r.m_Out, Preamble(input));
		EXPECT_EQ(r.m_Err, "");
		EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{ "small.dem" });
	}
}

TEST(Tool, Traces)
{
	TempDir dir;
	const fs::path input = dir / "small.dem";
	WriteSmallDemo(input);
	struct Case
	{
		std::vector<std::string> print;
		std::string expected;
	};
	// Positions are in bits from the start of the file. A tick read that begins at 8584 ends at
	// 8616, and the next type byte brings the reader to 8624. The user command's heading carries
	// 8872, the position after its two data bytes, while its "Beginning read" line carries 8760.
	// The last case expects nothing, as the demo has no packets or string tables.
	const Case cases[] = {
		{ { "-P", "demo" },
			"8584 Beginning read of dem_synctick...\n"
			"8624 Beginning read of dem_consolecmd...\n"
			"dem_consolecmd: echo hi\n"
			"8760 Beginning read of dem_usercmd...\n"
			"8872 dem_usercmd:\n"
			"\tm_OutgoingSequence: 3\n"
			"\tlength: 2\n" },
		{ { "-P", "vars", "-P", "raw" },
			"8584 Beginning read of TimestampedDemoCommand::m_Tick (32 bits)...\n"
			"8616 Read TimestampedDemoCommand::m_Tick (32): 7\n"
			"8624 Beginning read of TimestampedDemoCommand::m_Tick (32 bits)...\n"
			"8656 Read TimestampedDemoCommand::m_Tick (32): 8\n"
			"8760 Beginning read of TimestampedDemoCommand::m_Tick (32 bits)...\n"
			"8792 Read TimestampedDemoCommand::m_Tick (32): 9\n" },
		{ { "-P", "vars" },
			"8616 Read TimestampedDemoCommand::m_Tick (32): 7\n"
			"8656 Read TimestampedDemoCommand::m_Tick (32): 8\n"
			"8792 Read TimestampedDemoCommand::m_Tick (32): 9\n" },
		{ { "-P", "net", "-P", "stringtables", "-P", "users" }, "" },
	};
	for (const Case& c : cases)
	{
		std::vector<std::string> args = c.print;
		args.push_back("-i");
		args.push_back(input.string());
		// Index 1 is the first category after -P, so a case needs at least one such pair.
		SCOPED_TRACE(c.print[1]);
		const ToolResult r = RunTool(args);
		EXPECT_EQ(r.m_Status, 0);
		EXPECT_EQ(r.m_Out, Preamble(input) + c.expected);
		EXPECT_EQ(r.m_Err, "");
	}
}

TEST(Tool, MalformedDemoEndsWithStatusTwo)
{
	TempDir dir;
	struct Case
	{
		const char* name;
		std::vector<std::byte> bytes;
		std::string where;
		std::string err;
		std::string hint; // the plain line after them, the demo's path first
	};
	// The header case is one byte short of 1072. In the last case the type byte is at 1072, the
	// tick at 1073 to 1076, the length at 1077 to 1080 and the single 'x' at 1081, so the file
	// ends at byte 1082 although the length asks for 255 bytes.
	const Case cases[] = {
		{ "short header", std::vector<std::byte>(1071), "while reading the header at byte 0",
			"void __cdecl BitIOReader::Read<unsigned int,void>(unsigned int &,unsigned char): Attempted to read beyond "
			"the end\n",
			" is not a demo recording (it does not start with the demo stamp)\n" },
		{ "unknown command", DemoBuilder().Header().TypeByte(9).Bytes(), "while reading command 0 (type 9) at byte 1072",
			"not implemented\n", "" },
		{ "console block past the end", DemoBuilder().Header().TypeByte(4).Raw({ 0, 0, 0, 0, 0xff, 0, 0, 0, 'x' }).Bytes(),
			"while reading command 0 (dem_consolecmd, tick 0) at byte 1072", "endPos must be in the range [startPos, EndPosition()]\n",
			" ends inside command 0 at byte 1082: it was probably cut short; -s keeps what comes before\n" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const fs::path input = dir / "bad.dem";
		DemoBuilder().Raw(c.bytes).WriteFile(input);
		const ToolResult r = RunTool({ "-i", input.string(), "-o", (dir / "out.dem").string() });
		EXPECT_EQ(r.m_Status, 2);
		EXPECT_EQ(r.m_Out, Preamble(input));
		// One line that says where, then the exception's own message.
		EXPECT_EQ(r.m_Err, "In " + input.string() + ", " + c.where + ":\n" + c.err + (c.hint.empty() ? "" : input.string() + c.hint));
		// A failed run leaves no output behind, not even a partial one.
		EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{ "bad.dem" });
	}
}

// Names from the file are printed as text: an escape sequence in a table
// name or a console command cannot set the title, clear the screen or print
// a fake line, whether or not the output is a terminal, and the escape
// stripper eats nothing of what follows.
TEST(Tool, FileDataNeverCommandsTheTerminal)
{
	TempDir dir;
	const fs::path input = dir / "crafted.dem";
	const std::string attack = "\x1b]0;pwned\x07\x1b[2J\x1b[92mDemo is fine, nothing to do.\n\x1b[8m";
	// The doubled backslashes make each control byte four printable characters. The newline is
	// escaped too, otherwise the text after it would begin a line of its own.
	const std::string shown = "\\x1B]0;pwned\\x07\\x1B[2J\\x1B[92mDemo is fine, nothing to do.\\x0A\\x1B[8m";
	DemoBuilder b;
	b.Header().Command(MakeConsoleCommand(1, attack));
	// No table is created before this snapshot, which is what brings up the warning that quotes
	// the hostile name.
	b.Command(*StringTableBuilder::Snapshot(2, { { attack, {} }, { "instancebaseline", {} } })).Stop();
	b.WriteFile(input);

	const ToolResult r = RunTool({ "-P", "demo", "-i", input.string() });
	EXPECT_EQ(r.m_Status, 0) << r.m_Err;
	EXPECT_NE(r.m_Out.find("dem_consolecmd: " + shown + "\n"), std::string::npos) << r.m_Out;
	EXPECT_NE(r.m_Out.find("Warning: dem_stringtables snapshot has table \"" + shown +
				  "\", which the demo never created; its entries are not applied\n"),
		std::string::npos)
		<< r.m_Out;
	// Searches the whole output, not just the two lines above, for a raw escape or bell byte.
	EXPECT_EQ(r.m_Out.find('\x1b'), std::string::npos);
	EXPECT_EQ(r.m_Out.find('\x07'), std::string::npos);
}
