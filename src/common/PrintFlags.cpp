/*
 * Defines the process-wide print switches; notes start on, the others off.
 */
#include "common/PrintFlags.h"

namespace demomend
{
bool g_PrintNet = false;
bool g_PrintDemo = false;
bool g_PrintVars = false;
bool g_PrintRaw = false;
bool g_PrintStringTables = false;
bool g_PrintUsers = false;
bool g_PrintNotes = true;
} // namespace demomend
