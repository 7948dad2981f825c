#pragma once

// Process-wide print settings, set while the command line is parsed (-P) and
// read-only afterwards.
extern bool g_PrintNet;
extern bool g_PrintDemo;
extern bool g_PrintVars;
extern bool g_PrintRaw;
extern bool g_PrintStringTables;
extern bool g_PrintUsers;
