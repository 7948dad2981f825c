#include "driver/Driver.h"

#include "console/Console.h"
#include "driver/DemoBatch.h"
#include "driver/ExitStatus.h"
#include "driver/Options.h"
#include "driver/ProcessDemo.h"
#include "driver/ReportException.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace
{
	// Where the export of a list line goes: the line under the export
	// folder with ".jsonl" added. An absolute line loses its root, and ".."
	// becomes "up", so that every export stays inside the folder.
	fs::path ExportPathFor(const fs::path& folder, const std::string& line)
	{
		fs::path path = folder;
		for (const fs::path& part : fs::path(line + ".jsonl").relative_path())
		{
			if (part == "..")
				path /= "up";
			else if (part != "." && !part.empty())
				path /= part;
		}
		return path;
	}
}

int ProcessListFile(const std::string& listPath)
{
	cc::Out << "Processing list file " << std::quoted(listPath) << "." << cc::ResetEndl;

	std::error_code ec;
	std::ifstream list;
	if (!fs::is_directory(listPath, ec))
		list.open(listPath);
	if (!list.is_open())
	{
		cc::Out << cc::Red << cc::Bold << "Unable to open list file " << listPath << " for read." << cc::ResetEndl;
		return StatusError;
	}

	const fs::path listFolder = fs::path(listPath).remove_filename();

	// The lines are read as the batch asks for demos, so a batch that stops
	// early reads no further than it needs to.
	auto next = [&](BatchDemo& demo) {
		std::string line;
		if (!std::getline(list, line))
			return false;
		// Lists written on systems that end lines with CR LF.
		if (!line.empty() && line.back() == '\r')
			line.pop_back();

		const fs::path demoPath = listFolder / line;
		const fs::path outputFolder = fs::path(demoPath).remove_filename() / "repaired";
		demo.m_DemoPath = demoPath.string();
		demo.m_OutputFolder = outputFolder.string();
		demo.m_OutputPath = (outputFolder / demoPath.filename()).string();
		// Exports go under the export folder at the demo's list line, so that
		// demos of the same name in different folders keep apart; the pass
		// makes the folders it needs.
		demo.m_ExportPath = g_ExportPath.empty() ? std::string() : ExportPathFor(g_ExportPath, line).string();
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
		if (fs::path(g_InputPath).extension().string() != ".txt")
			return ProcessDemo(g_InputPath, g_OutputPath, g_ExportPath);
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
