/*
 * Checks how the command line becomes settings, from two sides. Parse runs ParseOptions inside the
 * test process, where the tests can read the globals it sets, while RunTool runs the tool and
 * gives back its exit status and both output streams. Those globals outlive a parse, so each
 * in-process test holds guards for the print flags or paths it touches, and the job count is reset
 * by hand. Most tests walk a table of cases, and the usage text is checked against the option
 * table itself.
 */
#include "common/PrintFlags.h"
#include "driver/Options.h"
#include "driver/Version.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace demomend;

namespace
{
	// Runs ParseOptions in this process on the words after the program name.
	ParseResult Parse(std::vector<std::string> words)
	{
		// The program name has to go in before any pointer is taken, because inserting moves the
		// strings. The pointers stay valid during the call since words lives until the return.
		words.insert(words.begin(), "demomend");
		std::vector<char*> argv;
		for (std::string& w : words)
			argv.push_back(w.data());
		// As for main, a null pointer follows the last word and is not counted: { "-x" } gives a
		// count of 2 and an array of 3.
		argv.push_back(nullptr);
		return ParseOptions(static_cast<int>(words.size()), argv.data());
	}

	// Clears the parsed paths and the verify flag when a test or case ends, also when a failed
	// ASSERT leaves it early. It does not touch g_Jobs.
	struct PathsGuard
	{
		~PathsGuard()
		{
			g_InputPath.clear();
			g_OutputPath.clear();
			g_Verify = false;
		}
	};
}

TEST(Options, UsageErrorsOfTheTool)
{
	struct Case
	{
		std::vector<std::string> args;
		std::string out;
		std::string err;
	};
	const std::string missing = "Unable to open input file missing.dem for read.\n";
	// A missing input is reported on standard output, a parse error on standard error. A long name
	// may be shortened while it is unique: "--outp" fits two options, "--output" is an exact match
	// and so not ambiguous, and "--output-f" fits one. Errors name the option as typed, but a bad
	// print type is said to come from -P even when given with --print.
	const Case cases[] = {
		{ {}, "No input file specified (use -i <file>)\nRun demomend --help for the options.\n", "" },
		{ { "-P", "net" }, "No input file specified (use -i <file>)\nRun demomend --help for the options.\n", "" },
		{ { "demo.dem" }, "", "getopt_long returned unexpected value 1 (char \\x01)\n" },
		{ { "-i", "a.dem", "-" }, "", "getopt_long returned unexpected value 1 (char \\x01)\n" },
		{ { "-i" }, "", "Missing argument to option -i\n" },
		{ { "--input" }, "", "Missing argument to option --input\n" },
		{ { "-i", "a.dem", "-o" }, "", "Missing argument to option -o\n" },
		{ { "--outp" }, "", "Ambiguous option --outp (--output, --output-folder)\n" },
		{ { "--output" }, "", "Missing argument to option --output\n" },
		{ { "--output-f" }, "", "Missing argument to option --output-f\n" },
		{ { "-P" }, "", "Missing argument to option -P\n" },
		{ { "-x" }, "", "Unknown option -x\n" },
		{ { "--bogus" }, "", "Unknown option --bogus\n" },
		{ { "--bogus=1" }, "", "Unknown option --bogus=1\n" },
		{ { "-P", "foo" }, "", "Unknown print type \"foo\" passed as -P argument\n" },
		{ { "-i", "a.dem", "--print=netz" }, "", "Unknown print type \"netz\" passed as -P argument\n" },
		{ { "-i", "list.txt", "--jobs" }, "", "Missing argument to option --jobs\n" },
	};
	for (const Case& c : cases)
	{
		std::string words;
		for (const auto& a : c.args)
			words += a + " ";
		SCOPED_TRACE(words);
		const ToolResult r = RunTool(c.args);
		EXPECT_EQ(r.m_Status, 1);
		EXPECT_EQ(r.m_Out, c.out);
		EXPECT_EQ(r.m_Err, c.err);
	}
}

TEST(Options, InputSpellings)
{
	// Every spelling reaches the pass with the same path; the last -i wins;
	// ".TXT" is a list as well as ".txt".
	const std::vector<std::vector<std::string>> spellings = {
		{ "-i", "missing.dem" },
		{ "-imissing.dem" },
		{ "--input", "missing.dem" },
		{ "--input=missing.dem" },
		{ "--in", "missing.dem" },
		{ "-i", "other.dem", "-i", "missing.dem" },
		{ "-o", "out.dem", "-P", "Demo", "-i", "missing.dem" },
	};
	// The file does not exist, so the run fails on opening it, and the message shows which path
	// the parser passed on without a demo being needed.
	for (const auto& args : spellings)
	{
		const ToolResult r = RunTool(args);
		EXPECT_EQ(r.m_Status, 1) << args[0];
		EXPECT_NE(r.m_Out.find("Loading missing.dem...\nUnable to open input file missing.dem for read.\n"),
			std::string::npos)
			<< r.m_Out;
		EXPECT_EQ(r.m_Err, "");
	}
	// The wording tells the two routes apart: "list file" here, "input file" above.
	const ToolResult upper = RunTool({ "-i", "LIST.TXT" });
	EXPECT_EQ(upper.m_Status, 1);
	EXPECT_NE(upper.m_Out.find("Unable to open list file LIST.TXT for read."), std::string::npos);
}

TEST(Options, PrintFlagsAccumulateAndIgnoreCase)
{
	struct Case
	{
		std::vector<std::string> words;
		PrintFlagsGuard::Flags expected;
	};
	const Case cases[] = {
		{ { "-P", "NET" }, { .net = true } },
		{ { "--print=Users" }, { .users = true } },
		{ { "-P", "net", "-P", "vars" }, { .net = true, .vars = true } },
		{ { "-Pdemo", "--pr", "raw", "-P", "StringTables" }, { .demo = true, .raw = true, .stringTables = true } },
	};
	for (const Case& c : cases)
	{
		ConsoleCapture capture;
		// Starts with all flags off, so that the six comparisons below also catch a flag that was
		// set without being asked for.
		PrintFlagsGuard flags({});
		PathsGuard paths;
		ASSERT_EQ(Parse(c.words), ParseResult::Run);
		EXPECT_EQ(g_PrintNet, c.expected.net);
		EXPECT_EQ(g_PrintDemo, c.expected.demo);
		EXPECT_EQ(g_PrintVars, c.expected.vars);
		EXPECT_EQ(g_PrintRaw, c.expected.raw);
		EXPECT_EQ(g_PrintStringTables, c.expected.stringTables);
		EXPECT_EQ(g_PrintUsers, c.expected.users);
		EXPECT_EQ(capture.Raw(stderr), "");
	}
}

TEST(Options, PathsAndColouredErrors)
{
	ConsoleCapture capture;
	PrintFlagsGuard flags({});
	PathsGuard paths;
	ASSERT_EQ(Parse({ "--output=o.dem", "-i", "a.dem" }), ParseResult::Run);
	EXPECT_EQ(g_InputPath, "a.dem");
	EXPECT_EQ(g_OutputPath, "o.dem");

	// A second run starts over at the first word.
	EXPECT_EQ(Parse({ "-x" }), ParseResult::Error);
	// The raw capture keeps the terminal codes: bright red, bold, the text, then reset. The parse
	// before it had four words and this one has two, so a scan position carried over would have
	// missed "-x".
	EXPECT_EQ(capture.Raw(stderr), "\x1b[91m\x1b[1mUnknown option -x\x1b[0m\n");
}

TEST(Options, HelpAndVersion)
{
	// The expected text comes from the same function the tool uses, so the cases check that it is
	// printed whole and alone; of its wording, this test fixes the first line.
	const std::string usage = GetUsageText();
	const std::string firstUsageLine = usage.substr(0, usage.find('\n') + 1);
	const std::string version = std::string("demomend ") + DEMOMEND_VERSION + "\n";
	struct Case
	{
		std::vector<std::string> args;
		std::string out; // the whole of standard output
	};
	const Case cases[] = {
		{ { "-h" }, usage },
		{ { "--help" }, usage },
		{ { "--he" }, usage },
		{ { "--help", "-i", "x.dem" }, usage },
		{ { "-i", "x.dem", "-h" }, usage },
		// The help wins over every error on the line, before or after it.
		{ { "-x", "--help" }, usage },
		{ { "demo.dem", "-h", "-P", "foo" }, usage },
		{ { "-h", "-i" }, usage },
		{ { "--version" }, version },
		{ { "--vers", "-i", "x.dem" }, version },
		{ { "--version", "--help" }, usage },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(::testing::PrintToString(c.args));
		const ToolResult r = RunTool(c.args);
		EXPECT_EQ(r.m_Status, 0);
		EXPECT_EQ(r.m_Out, c.out);
		EXPECT_EQ(r.m_Err, "");
	}
	EXPECT_EQ(firstUsageLine, "Reads demo recordings, adds missing static baselines and writes repaired demos.\n");

	// A no-argument option given one is an error that names it as written.
	const ToolResult withArgument = RunTool({ "--help=yes" });
	// The unwanted argument makes the whole word an unknown option, so it does not count as a
	// request for help and the status is 1.
	EXPECT_EQ(withArgument.m_Status, 1);
	EXPECT_EQ(withArgument.m_Err, "Unknown option --help=yes\n");
}

TEST(Options, UsageTextCoversTheTableWithinItsSize)
{
	const std::string usage = GetUsageText();
	std::vector<std::string> lines;
	std::istringstream in(usage);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	EXPECT_LT(lines.size(), 40u);
	for (const std::string& line : lines)
		EXPECT_LE(line.size(), 80u) << line;

	// Every option has its line, in the table's order, with its argument and help.
	size_t from = 0;
	// Each search starts where the previous option's line ended, so an option listed out of table
	// order is not found. The help text has to stand on the same line as the names.
	for (const OptionSpec& option : GetOptionTable())
	{
		SCOPED_TRACE(option.m_Long);
		std::string names = std::string("--") + option.m_Long;
		// A zero short letter means the option has just its long name; otherwise the text looked
		// for begins like "-i, --input".
		if (option.m_Short)
			names = std::string{ '-', option.m_Short, ',', ' ' } + names;
		if (option.m_Argument)
			names += std::string(" ") + option.m_Argument;
		const size_t at = usage.find(names, from);
		// Ends the test here, since the substr below would throw on a position that was not found.
		ASSERT_NE(at, std::string::npos);
		const size_t lineEnd = usage.find('\n', at);
		EXPECT_NE(usage.substr(at, lineEnd - at).find(option.m_Help), std::string::npos);
		from = lineEnd;
	}
	// The line break and indent before the word and the space after it make it match as an entry
	// of its own, not inside other text.
	for (const char* type : { "net", "demo", "vars", "raw", "stringtables", "users" })
		EXPECT_NE(usage.find(std::string("\n  ") + type + " "), std::string::npos) << type;
	EXPECT_NE(usage.find("Exit status"), std::string::npos);
}

TEST(Options, JobCounts)
{
	struct Case
	{
		std::string word;
		unsigned jobs; // 0: refused
	};
	// Digits alone are taken, from 1 to 4096, with leading zeros allowed. Signs, blanks and
	// trailing letters are refused, though strtoul would let them through, and the last value is
	// too large for 64 bits and must not wrap into the range.
	const Case cases[] = {
		{ "1", 1 }, { "8", 8 }, { "007", 7 }, { "4096", 4096 },
		{ "0", 0 }, { "-1", 0 }, { "+2", 0 }, { " 2", 0 }, { "2x", 0 }, { "x", 0 }, { "", 0 }, { "4097", 0 },
		{ "99999999999999999999999", 0 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.word);
		ConsoleCapture capture;
		PathsGuard paths;
		// PathsGuard leaves this global alone, so each case clears it; a refused word then has to
		// leave it at 0.
		g_Jobs = 0;
		const ParseResult result = Parse({ "-i", "list.txt", "-j", c.word });
		if (c.jobs)
		{
			EXPECT_EQ(result, ParseResult::Run);
			EXPECT_EQ(g_Jobs, c.jobs);
			EXPECT_EQ(capture.Raw(stderr), "");
		}
		else
		{
			EXPECT_EQ(result, ParseResult::Error);
			EXPECT_EQ(g_Jobs, 0u);
			EXPECT_EQ(capture.Err(), "Invalid number of jobs \"" + c.word + "\" passed as -j argument (expected 1 to 4096)\n");
		}
	}
	// The last accepted count must not reach later tests in this process.
	g_Jobs = 0;

	// The tool refuses it with status 1 and nothing else printed.
	const ToolResult r = RunTool({ "-i", "list.txt", "--jobs=0" });
	EXPECT_EQ(r.m_Status, 1);
	EXPECT_EQ(r.m_Out, "");
	EXPECT_EQ(r.m_Err, "Invalid number of jobs \"0\" passed as -j argument (expected 1 to 4096)\n");
}
