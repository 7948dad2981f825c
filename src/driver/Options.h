#pragma once

#include <string>

// Process-wide paths, set while the command line is parsed and read-only
// afterwards. The print flags are in common/PrintFlags.h.
extern std::string g_InputPath;
extern std::string g_OutputPath;

// Parses -i/--input, -o/--output and -P/--print into the process-wide
// settings. Returns true after the last option; at the first problem prints
// one red message on cc::Err and returns false. May be called again (tests
// do): the parser starts over at argv[1] each time.
bool ParseOptions(int argc, char* argv[]);
