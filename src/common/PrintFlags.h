#pragma once

namespace demomend
{
// Process-wide print settings. The driver sets them while it parses the
// command line (-P) and only reads them afterwards; every layer that prints
// reads them. This header sits below every subsystem and includes nothing.
extern bool g_PrintNet;
extern bool g_PrintDemo;
extern bool g_PrintVars;
extern bool g_PrintRaw;
extern bool g_PrintStringTables;
extern bool g_PrintUsers;
} // namespace demomend
