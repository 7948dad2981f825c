/*
 * Runs one demo's pass and turns its result, returned or thrown, into a status and console lines.
 * The outcome is filled by ProcessDemo, or its error by the catch block, before the hint and the
 * quiet line read it.
 */
#include "driver/RunDemo.h"

#include "console/Console.h"
#include "driver/ExitStatus.h"
#include "driver/Options.h"
#include "driver/ReportException.h"

#include <exception>
#include <sstream>

namespace demomend
{
namespace
{
	std::string FirstLine(const std::string& text)
	{
		// Without a newline, find returns npos and substr keeps the whole text.
		return text.substr(0, text.find('\n'));
	}

	std::string Baselines(size_t count)
	{
		return std::to_string(count) + (count == 1 ? " static baseline added" : " static baselines added");
	}
}

std::string DescribeDemoOutcome(const std::string& inputPath, int status, const DemoOutcome& outcome)
{
	std::ostringstream line;
	line << cc::Visible{ inputPath } << ": ";
	// The order decides: a checked demo can also be marked salvaged, and testing that first would
	// hide that nothing was written.
	if (status != StatusOk && status != StatusVerifyDifferent)
		line << "failed: " << cc::Visible{ outcome.m_Error };
	else if (outcome.m_Checked)
		line << "not written: " << DescribeNeeds(outcome.m_AddedBaselines, outcome.m_Salvaged)
			 << "; -o PATH writes a repaired copy";
	else if (outcome.m_Salvaged)
		line << "salvaged" << (outcome.m_AddedBaselines ? ", " + Baselines(outcome.m_AddedBaselines) : std::string());
	else if (outcome.m_Repaired)
		line << "repaired, " << Baselines(outcome.m_AddedBaselines);
	else
		line << "needed nothing";
	return line.str();
}

int RunDemo(const std::string& inputPath, const std::string& outputPath, const std::string& exportPath,
	const std::string& exportFolder, DemoOutcome& outcome)
{
	int status;
	// Only a std::exception becomes StatusMalformed; anything else thrown leaves RunDemo.
	try
	{
		status = ProcessDemo(inputPath, outputPath, &outcome, exportPath, exportFolder);
	}
	catch (const std::exception& e)
	{
		ReportException(e);
		outcome.m_Error = FirstLine(e.what());
		status = StatusMalformed;
	}
	if (!outcome.m_Hint.empty())
		cc::Err << outcome.m_Hint << std::endl;
	if (g_Quiet)
	{
		// A verification difference is no failure here, so its line is not red.
		const bool failed = status != StatusOk && status != StatusVerifyDifferent;
		cc::Out << (failed ? cc::Red : cc::Reset) << DescribeDemoOutcome(inputPath, status, outcome) << cc::ResetEndl;
	}
	return status;
}
} // namespace demomend
