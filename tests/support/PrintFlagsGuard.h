#pragma once

#include "common/PrintFlags.h"

using namespace demomend;

// Sets the given print flags for its lifetime and clears all of them after.
struct PrintFlagsGuard
{
	struct Flags
	{
		bool net = false, demo = false, vars = false, raw = false, stringTables = false, users = false;
	};

	explicit PrintFlagsGuard(Flags f)
	{
		g_PrintNet = f.net;
		g_PrintDemo = f.demo;
		g_PrintVars = f.vars;
		g_PrintRaw = f.raw;
		g_PrintStringTables = f.stringTables;
		g_PrintUsers = f.users;
	}
	~PrintFlagsGuard() { g_PrintNet = g_PrintDemo = g_PrintVars = g_PrintRaw = g_PrintStringTables = g_PrintUsers = false; }
	PrintFlagsGuard(const PrintFlagsGuard&) = delete;
	PrintFlagsGuard& operator=(const PrintFlagsGuard&) = delete;
};
