#pragma once

#include "driver/ProcessDemo.h"

#include <string>

namespace demomend
{
// One demo of a run, alone or in a batch: ProcessDemo, then what ends it
// reported (an exception's message in red on cc::Err and, where the failure
// means something plain, a line that says what), and with -q the demo's one
// line on cc::Out. Returns the demo's status; `outcome` holds what it did.
int RunDemo(const std::string& inputPath, const std::string& outputPath, const std::string& exportPath,
	const std::string& exportFolder, DemoOutcome& outcome);

// The one line of a demo under -q: its name and what was done ("repaired, 2
// static baselines added", "needed nothing", "salvaged", "failed: " and the
// first line of its error).
std::string DescribeDemoOutcome(const std::string& inputPath, int status, const DemoOutcome& outcome);
} // namespace demomend
