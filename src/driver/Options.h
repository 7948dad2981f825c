#pragma once

#include "export/ExportKinds.h"

#include <string>

// Process-wide paths, set while the command line is parsed and read-only
// afterwards. The print flags are in common/PrintFlags.h.
extern std::string g_InputPath;
extern std::string g_OutputPath;
// --export: the JSON Lines file of one demo, or the folder of a list's
// exports; empty without the option. --export-only: the kinds written.
extern std::string g_ExportPath;
extern ExportKinds g_ExportKinds;

// Parses -i/--input, -o/--output, -P/--print, -e/--export and --export-only into the process-wide
// settings. Returns true after the last option; at the first problem prints
// one red message on cc::Err and returns false. May be called again (tests
// do): the parser starts over at argv[1] each time.
bool ParseOptions(int argc, char* argv[]);
