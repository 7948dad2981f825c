#include "driver/Driver.h"

#include "console/Console.h"
#include "driver/Options.h"
#include "driver/ProcessDemo.h"
#include "driver/Utf8Path.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
	constexpr int StatusError = 1;
	constexpr int StatusException = 2;

	void ReportException(const std::exception& e)
	{
		try
		{
			cc::Err << cc::Red << cc::Bold << cc::Visible{ e.what() } << cc::ResetEndl;
		}
		catch (...)
		{
			// The console itself failed; the message must still get out.
			std::fprintf(stderr, "%s\n", e.what());
		}
	}
}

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

	std::string line;
	while (std::getline(list, line))
	{
		// Lists written on systems that end lines with CR LF.
		if (!line.empty() && line.back() == '\r')
			line.pop_back();

		const fs::path demoPath = listFolder / PathFromUtf8(line);
		const fs::path outputFolder = fs::path(demoPath).remove_filename() / "repaired";
		fs::create_directories(outputFolder, ec);
		if (ec)
			throw fs::filesystem_error("create_directories", outputFolder, ec);
		const fs::path outputPath = outputFolder / demoPath.filename();

		const int status = ProcessDemo(PathToUtf8(demoPath), PathToUtf8(outputPath));
		if (status != 0)
			return status;
	}

	if (list.bad())
	{
		cc::Out << cc::Red << cc::Bold << "Failed to read list file " << listPath << "." << cc::ResetEndl;
		return StatusError;
	}
	return 0;
}

// The options and the work they ask for; the status of the work.
static int RunTheWork(int argc, char* argv[])
{
	switch (ParseOptions(argc, argv))
	{
	case ParseResult::Run:
		break;
	case ParseResult::Exit:
		return 0;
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
		return StatusException;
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
