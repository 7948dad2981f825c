#pragma once

#include "export/ExportKinds.h"

#include <span>
#include <string>

namespace demomend
{
// Process-wide settings, set while the command line is parsed and read-only
// afterwards. The print flags are in common/PrintFlags.h.
extern std::string g_InputPath;
extern std::string g_OutputPath;
// -O/--output-folder: where the repaired demos of a list or a folder go, each
// at its path relative to the list's folder or the input folder; empty
// without the option (each goes into a "repaired" folder beside its demo).
extern std::string g_OutputFolder;
// --export: the JSON Lines file of one demo, or the folder of a list's
// exports; empty without the option. --export-only: the kinds written.
extern std::string g_ExportPath;
extern ExportKinds g_ExportKinds;
// --verify: every entity update, temp entity and game event is coded again
// from its decoded values and compared with the recorded bits.
extern bool g_Verify;
// -s/--salvage: a demo cut short is cut before the command that fails and
// finished, and wrong playback fields of a header are set (pass/Salvage.h).
extern bool g_Salvage;
// Demos of a list processed at once (-j); 0 until set: one for each
// hardware thread.
extern unsigned g_Jobs;
constexpr unsigned MaxJobs = 4096;
// -k: a batch goes on past a failing demo and ends with the worst status.
extern bool g_KeepGoing;
// -q: one line for each demo instead of its loading, decoding, writing and
// repair lines; warnings, errors and -P output stay (g_PrintNotes is
// cleared with it).
extern bool g_Quiet;

// One command-line option. The parser (getopt_long), the usage text and its
// test are all built from the one table of these, so an option cannot exist
// without its line of help.
struct OptionSpec
{
	const char* m_Long;     // the long name, without its dashes
	char m_Short;           // the short letter, or 0 for a long-only option
	const char* m_Argument; // the argument's name in the usage text; nullptr if it takes none
	const char* m_Help;     // one line of effect
	// Applies the option with its argument (nullptr if it takes none).
	// Returns an error message, or an empty string when all is well.
	std::string (*m_Apply)(const char* argument);
};

// The options in the order of the usage text (and of the README's table).
std::span<const OptionSpec> GetOptionTable();

// The usage text of -h/--help, lines of at most 80 columns.
std::string GetUsageText();

enum class ParseResult
{
	Run,   // the options are set: go on with the batch
	Exit,  // the usage text or the version was printed: exit with status 0
	Error, // one red message was printed: exit with status 1
};

// Parses the command line into the process-wide settings. The first problem
// prints one red message on cc::Err; -h/--help prints the usage text and
// --version the version on cc::Out instead, whatever else is given. May be
// called again (tests do): the parser starts over at argv[1] each time.
ParseResult ParseOptions(int argc, char* argv[]);
} // namespace demomend
