#include "driver/Options.h"

#include "common/PrintFlags.h"
#include "console/Console.h"
#include "driver/Version.h"

#include <getopt.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace demomend
{
std::string g_InputPath;
std::string g_OutputPath;
std::string g_OutputFolder;
std::string g_ExportPath;
ExportKinds g_ExportKinds = ExportKinds::Default();
bool g_Verify = false;
bool g_Salvage = false;
unsigned g_Jobs = 0;
bool g_KeepGoing = false;
bool g_Quiet = false;

namespace
{
	// What -h and --version asked for; reset at the start of every parse.
	bool s_ShowUsage = false;
	bool s_ShowVersion = false;
	bool s_ExportOnly = false;

	struct PrintType
	{
		const char* m_Name;
		bool* m_Flag;
		const char* m_Help;
	};

	// Matched in this order.
	const PrintType PrintTypes[] = {
		{ "net", &g_PrintNet, "a line for each network message" },
		{ "demo", &g_PrintDemo, "a line for each demo command" },
		{ "vars", &g_PrintVars, "each field read: bit position, width, value" },
		{ "raw", &g_PrintRaw, "with vars, a further line before each field" },
		{ "stringtables", &g_PrintStringTables, "the entries of every string table" },
		{ "users", &g_PrintUsers, "a report of the players after each demo" },
	};

	std::string SetPrintFlag(const char* argument)
	{
		for (const PrintType& type : PrintTypes)
		{
			if (strcasecmp(argument, type.m_Name) == 0)
			{
				*type.m_Flag = true;
				return {};
			}
		}
		return std::string("Unknown print type \"") + argument + "\" passed as -P argument";
	}

	std::string SetExportKinds(const char* argument)
	{
		std::string unknown;
		const std::optional<ExportKinds> kinds = ExportKinds::Parse(argument, unknown);
		if (!kinds)
			return "Unknown export kind \"" + unknown + "\" passed as --export-only argument";
		g_ExportKinds = *kinds;
		s_ExportOnly = true;
		return {};
	}

	std::string SetJobs(const char* argument)
	{
		// Digits only: no sign, no spaces, no other base.
		unsigned long jobs = 0;
		const char* digit = argument;
		for (; *digit >= '0' && *digit <= '9' && jobs <= MaxJobs; ++digit)
			jobs = jobs * 10 + static_cast<unsigned long>(*digit - '0');
		if (digit == argument || *digit != '\0' || jobs < 1 || jobs > MaxJobs)
		{
			return std::string("Invalid number of jobs \"") + argument + "\" passed as -j argument (expected 1 to " +
				std::to_string(MaxJobs) + ")";
		}
		g_Jobs = static_cast<unsigned>(jobs);
		return {};
	}

	const OptionSpec Options[] = {
		{ "input", 'i', "PATH", "a demo, a list file ending in .txt, or a folder",
			[](const char* a) { g_InputPath = a; return std::string(); } },
		{ "output", 'o', "PATH", "where a repaired demo is written; without it, a check",
			[](const char* a) { g_OutputPath = a; return std::string(); } },
		{ "output-folder", 'O', "DIR", "a batch's repaired demos go under DIR",
			[](const char* a) { g_OutputFolder = a; return std::string(); } },
		{ "print", 'P', "TYPE", "what to print while decoding (below); repeatable", SetPrintFlag },
		{ "export", 'e', "PATH", "JSON Lines of the game (a folder for a list; - for stdout)",
			[](const char* a) { g_ExportPath = a; return std::string(); } },
		{ "export-only", 0, "KINDS", "only these export kinds, comma-separated (below)",
			SetExportKinds },
		{ "verify", 0, nullptr, "check that decoding loses nothing (status 3 if not)",
			[](const char*) { g_Verify = true; return std::string(); } },
		{ "salvage", 's', nullptr, "keep what comes before a failure; set wrong playback fields",
			[](const char*) { g_Salvage = true; return std::string(); } },
		{ "jobs", 'j', "N", "demos of a batch processed at once (default: one a core)", SetJobs },
		{ "keep-going", 'k', nullptr, "a failing demo does not stop the batch",
			[](const char*) { g_KeepGoing = true; return std::string(); } },
		{ "quiet", 'q', nullptr, "one line a demo (and a batch's summary), warnings, errors",
			[](const char*) {
				g_Quiet = true;
				g_PrintNotes = false;
				return std::string();
			} },
		{ "help", 'h', nullptr, "print this text and exit",
			[](const char*) { s_ShowUsage = true; return std::string(); } },
		{ "version", 0, nullptr, "print the version and exit",
			[](const char*) { s_ShowVersion = true; return std::string(); } },
	};

	// getopt_long's value for a row: its short letter, or a code above every
	// character for a long-only option.
	constexpr int LongOnlyBase = 256;

	int CodeOf(size_t row)
	{
		return Options[row].m_Short ? Options[row].m_Short : LongOnlyBase + static_cast<int>(row);
	}

	// The command-line word the parser has just consumed.
	const char* PreviousWord(int argc, char* argv[])
	{
		return optind >= 1 && optind - 1 < argc ? argv[optind - 1] : "";
	}

	// For a long option abbreviated to a prefix of several ("--out"): those
	// it may stand for, "--output, --output-folder"; otherwise empty.
	std::string OptionsStartingWith(const std::string& word)
	{
		if (!word.starts_with("--"))
			return {};
		const std::string prefix = word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
		std::string options;
		int count = 0;
		for (const OptionSpec& option : Options)
		{
			if (prefix.empty() || std::string_view(option.m_Long).substr(0, prefix.size()) != prefix)
				continue;
			options += (count++ ? ", --" : "--") + std::string(option.m_Long);
		}
		return count > 1 ? options : std::string();
	}

	std::string UsageLeftColumn(const OptionSpec& option)
	{
		std::string left = "  ";
		left += option.m_Short ? std::string{ '-', option.m_Short, ',', ' ' } : std::string(4, ' ');
		left += "--";
		left += option.m_Long;
		if (option.m_Argument)
		{
			left += ' ';
			left += option.m_Argument;
		}
		return left;
	}
}

std::span<const OptionSpec> GetOptionTable()
{
	return Options;
}

std::string GetUsageText()
{
	std::string text =
		"Reads demo recordings, adds missing static baselines and writes repaired demos.\n"
		"\n"
		"Usage: demomend -i DEMO [-o OUTPUT] [options]\n"
		"       demomend -i LIST.txt|FOLDER [-O DIR] [options]\n"
		"A list names one demo a line, relative to its folder (# starts a comment line);\n"
		"a folder stands for every *.dem under it. Repaired copies go into \"repaired\"\n"
		"beside each demo, or under -O DIR. A demo is written only if it needed repair\n"
		"(or, with -s, salvage); without -o, one demo is only checked.\n"
		"\n"
		"Options:\n";

	// The help column starts after the widest option up to this width; a
	// wider one has its help two blanks after it, out of line, so that it
	// does not push every other help line past 80 columns.
	constexpr size_t MaxLeftColumn = 20;
	size_t width = 0;
	for (const OptionSpec& option : Options)
	{
		const size_t size = UsageLeftColumn(option).size();
		if (size <= MaxLeftColumn)
			width = std::max(width, size);
	}
	for (const OptionSpec& option : Options)
	{
		std::string left = UsageLeftColumn(option);
		left.resize(std::max(width, left.size()) + 2, ' ');
		text += left + option.m_Help + "\n";
	}

	text += "\nPrint types (-P, without regard to case; may be given several times):\n";
	size_t nameWidth = 0;
	for (const PrintType& type : PrintTypes)
		nameWidth = std::max(nameWidth, std::strlen(type.m_Name));
	for (const PrintType& type : PrintTypes)
	{
		std::string name = std::string("  ") + type.m_Name;
		name.resize(nameWidth + 4, ' ');
		text += name + type.m_Help + "\n";
	}

	// Right below the print types, to keep the text within a screen.
	const std::string heading = "Export kinds (* when named):";
	text += heading;
	size_t column = heading.size();
	for (unsigned i = 0; i < ExportKindCount; ++i)
	{
		const std::string name = std::string(" ") + ExportKindName(ExportKind(i)) +
			(ExportKinds::Default().Has(ExportKind(i)) ? "" : "*") + (i + 1 < ExportKindCount ? "," : "");
		if (column + name.size() > 80)
		{
			text += "\n ";
			column = 1;
		}
		text += name;
		column += name.size();
	}
	text += "\n";

	text +=
		"\n"
		"Exit status (with -k, the worst of the batch):\n"
		"  0  every demo was processed\n"
		"  1  a usage error, or a file that could not be opened, read or written\n"
		"  2  a demo is malformed (its error was printed)\n"
		"  3  with --verify, a demo's decoded values do not give its recorded bits back\n";
	return text;
}

ParseResult ParseOptions(int argc, char* argv[])
{
	s_ShowUsage = false;
	s_ShowVersion = false;
	s_ExportOnly = false;

	// '-': non-options come back in order as code 1; ':': the parser prints
	// nothing itself and reports a missing argument as ':'.
	std::string shortOptions = "-:";
	std::vector<option> longOptions;
	for (size_t row = 0; row < std::size(Options); ++row)
	{
		const OptionSpec& spec = Options[row];
		if (spec.m_Short)
		{
			shortOptions += spec.m_Short;
			if (spec.m_Argument)
				shortOptions += ':';
		}
		longOptions.push_back({ spec.m_Long, spec.m_Argument ? required_argument : no_argument, nullptr, CodeOf(row) });
	}
	longOptions.push_back({ nullptr, 0, nullptr, 0 });

	// The first problem is reported only once the whole line was read, so
	// that -h and --version win over it.
	std::string error;
	auto fail = [&error](std::string message) {
		if (error.empty())
			error = std::move(message);
	};

	// Zero makes the parser reinitialise itself completely, so that a second
	// call parses from the start again.
	optind = 0;

	for (;;)
	{
		const int code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
		if (code == -1)
			break;

		const auto row = std::find_if(std::begin(Options), std::end(Options),
			[&](const OptionSpec& spec) { return CodeOf(static_cast<size_t>(&spec - Options)) == code; });
		if (row != std::end(Options))
		{
			fail(row->m_Apply(optarg));
			continue;
		}

		switch (code)
		{
		case '?':
		{
			// A known option reported here is a long one given an argument
			// it does not take (--help=x): name it as written.
			const bool known = std::any_of(std::begin(Options), std::end(Options),
				[](const OptionSpec& spec) { return CodeOf(static_cast<size_t>(&spec - Options)) == optopt; });
			if (optopt && !known)
				fail(std::string("Unknown option -") + static_cast<char>(optopt));
			else if (const std::string options = OptionsStartingWith(PreviousWord(argc, argv)); !options.empty())
				fail(std::string("Ambiguous option ") + PreviousWord(argc, argv) + " (" + options + ")");
			else
				fail(std::string("Unknown option ") + PreviousWord(argc, argv));
			break;
		}

		case ':':
		{
			// A long option written with "=value" did get an argument: some
			// parsers (mingw-w64's) report one that takes none this way,
			// where others return '?' as handled above.
			const std::string word = PreviousWord(argc, argv);
			if (word.starts_with("--") && word.find('=') != std::string::npos)
				fail("Unknown option " + word);
			else
				fail("Missing argument to option " + word);
			break;
		}

		default:
			fail("getopt_long returned unexpected value " + std::to_string(code) + " (char " +
				static_cast<char>(code) + ")");
			break;
		}
	}

	if (s_ExportOnly && g_ExportPath.empty())
		fail("--export-only needs --export");

	if (s_ShowUsage)
	{
		cc::Out << GetUsageText() << std::flush;
		return ParseResult::Exit;
	}
	if (s_ShowVersion)
	{
		cc::Out << "demomend " << DEMOMEND_VERSION << std::endl;
		return ParseResult::Exit;
	}
	if (!error.empty())
	{
		cc::Err << cc::Red << cc::Bold << error << cc::ResetEndl;
		return ParseResult::Error;
	}
	return ParseResult::Run;
}
} // namespace demomend
