#include "driver/Driver.h"

#include "console/Console.h"
#include "driver/DemoBatch.h"
#include "driver/ExitStatus.h"
#include "driver/Options.h"
#include "driver/ProcessDemo.h"
#include "driver/ReportException.h"
#include "driver/Utf8Path.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

int ProcessListFile(const std::string& listPath)
{
	cc::Out << "Processing list file " << std::quoted(listPath) << "." << cc::ResetEndl;

	const fs::path listFile = PathFromUtf8(listPath);
	std::error_code ec;
	std::ifstream list;
	if (!fs::is_directory(listFile, ec))
		list.open(listFile);
	if (!list.is_open())
	{
		cc::Out << cc::Red << cc::Bold << "Unable to open list file " << listPath << " for read." << cc::ResetEndl;
		return StatusError;
	}

	const fs::path listFolder = fs::path(listFile).remove_filename();

	// The lines are read as the batch asks for demos, so a batch that stops
	// early reads no further than it needs to.
	auto next = [&](BatchDemo& demo) {
		std::string line;
		if (!std::getline(list, line))
			return false;
		// Lists written on systems that end lines with CR LF.
		if (!line.empty() && line.back() == '\r')
			line.pop_back();

		const fs::path demoPath = listFolder / PathFromUtf8(line);
		const fs::path outputFolder = fs::path(demoPath).remove_filename() / "repaired";
		demo.m_DemoPath = PathToUtf8(demoPath);
		demo.m_OutputFolder = PathToUtf8(outputFolder);
		demo.m_OutputPath = PathToUtf8(outputFolder / demoPath.filename());
		return true;
	};

	const unsigned jobs = g_Jobs ? g_Jobs : std::max(1u, std::thread::hardware_concurrency());
	const int status = DemoBatch(jobs).Run(next);
	if (status != StatusOk)
		return status;

	if (list.bad())
	{
		cc::Out << cc::Red << cc::Bold << "Failed to read list file " << listPath << "." << cc::ResetEndl;
		return StatusError;
	}
	return StatusOk;
}

// The options and the work they ask for; the status of the work.
static int RunTheWork(int argc, char* argv[])
{
	switch (ParseOptions(argc, argv))
	{
	case ParseResult::Run:
		break;
	case ParseResult::Exit:
		return StatusOk;
	case ParseResult::Error:
		return StatusError;
	}

	if (g_InputPath.empty())
	{
		cc::Out << cc::Red << cc::Bold << "No input file specified (use -i <file>)" << cc::ResetEndl;
		return StatusError;
	}

	try
	{
		if (PathFromUtf8(g_InputPath).extension() != ".txt")
			return ProcessDemo(g_InputPath, g_OutputPath);
		return ProcessListFile(g_InputPath);
	}
	catch (const std::exception& e)
	{
		ReportException(e);
		return StatusMalformed;
	}
}

// A console that failed (a full disk, an I/O error) makes a run that worked
// fail, after a word on standard error if that still works; one whose reader
// went away leaves the status of the work.
static int WithPrintingStatus(int status)
{
	for (std::FILE* stream : { stdout, stderr })
	{
		const cc::PrintingStatus printing = cc::GetPrintingStatus(stream);
		if (printing.m_State != cc::PrintingState::Failed)
			continue;
		cc::Err << cc::Red << cc::Bold << "Failed to write to "
				<< (stream == stdout ? "standard output" : "standard error");
		if (printing.m_Error != 0)
			cc::Err << ": " << std::strerror(printing.m_Error);
		cc::Err << cc::ResetEndl;
		if (status == 0)
			status = StatusError;
	}
	return status;
}

int RunDriver(int argc, char* argv[])
{
	return WithPrintingStatus(RunTheWork(argc, argv));
}
