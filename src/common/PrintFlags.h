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
// Notes on a demo that are neither warnings nor errors (each static baseline
// the repair adds, spare bits after the data tables); -q leaves them out.
extern bool g_PrintNotes;
} // namespace demomend
