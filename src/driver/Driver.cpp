#include "driver/Driver.h"

#include "console/Console.h"
#include "console/StatusLine.h"
#include "driver/DemoBatch.h"
#include "driver/ExitStatus.h"
#include "driver/FindDemos.h"
#include "driver/MapIntoFolder.h"
#include "driver/Options.h"
#include "driver/ProcessDemo.h"
#include "driver/ReportException.h"
#include "driver/RunDemo.h"
#include "driver/Utf8Path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
	// A demo of a batch, named `name` by its list line or by its path in the
	// input folder: its repaired copy goes into a "repaired" folder beside
	// it, or with -O under that folder at its name (see MapIntoFolder); with
	// --export, its export under the export folder at its name with ".jsonl"
	// added, so that demos of the same name in different folders keep apart.
	BatchDemo MakeBatchDemo(const fs::path& demoPath, const fs::path& name)
	{
		fs::path outputFolder = fs::path(demoPath).remove_filename() / "repaired";
		fs::path output = outputFolder / demoPath.filename();
		if (!g_OutputFolder.empty())
		{
			output = MapIntoFolder(PathFromUtf8(g_OutputFolder), name);
			outputFolder = output.parent_path();
		}
		BatchDemo demo{ PathToUtf8(demoPath), PathToUtf8(outputFolder), PathToUtf8(output), {} };
		if (!g_ExportPath.empty())
		{
			fs::path exportName = name;
			exportName += ".jsonl";
			demo.m_ExportPath = PathToUtf8(MapIntoFolder(PathFromUtf8(g_ExportPath), exportName));
		}
		return demo;
	}

	// A blank line (nothing but blanks, tabs or a CR) or a comment, which
	// starts with '#': neither names a demo. Any other line is a path as it
	// stands, blanks in it and around it included.
	bool IsSkippedListLine(const std::string& line)
	{
		return line.starts_with('#') || line.find_first_not_of(" \t\r") == std::string::npos;
	}

	DemoBatch::Settings BatchSettings(size_t total)
	{
		DemoBatch::Settings settings;
		settings.m_Jobs = g_Jobs ? g_Jobs : std::max(1u, std::thread::hardware_concurrency());
		settings.m_KeepGoing = g_KeepGoing;
		settings.m_Progress = cc::StatusLine::IsAvailable();
		settings.m_Total = total;
		return settings;
	}
}

int ProcessListFile(const std::string& listPath)
{
	if (!g_Quiet)
		cc::Out << "Processing list file " << std::quoted(listPath) << "." << cc::ResetEndl;

	std::error_code ec;
	std::ifstream list;
	std::error_code reason = std::make_error_code(std::errc::is_a_directory);
	const fs::path listFile = PathFromUtf8(listPath);
	if (!fs::is_directory(listFile, ec))
	{
		errno = 0;
		list.open(listFile);
		reason = std::error_code(errno, std::generic_category());
	}
	if (!list.is_open())
	{
		cc::Out << cc::Red << cc::Bold << "Unable to open list file " << listPath << " for read." << cc::ResetEndl;
		if (reason)
			cc::Out << cc::Red << cc::Bold << "Reason: " << reason.message() << cc::ResetEndl;
		return StatusError;
	}

	const fs::path listFolder = fs::path(listFile).remove_filename();
	auto readLine = [&](BatchDemo& demo) {
		std::string line;
		for (;;)
		{
			if (!std::getline(list, line))
				return false;
			// Lists written on systems that end lines with CR LF.
			if (!line.empty() && line.back() == '\r')
				line.pop_back();
			if (!IsSkippedListLine(line))
				break;
		}
		demo = MakeBatchDemo(listFolder / PathFromUtf8(line), PathFromUtf8(line));
		return true;
	};

	// The lines are read as the batch asks for demos, so a batch that stops
	// early reads no further than it needs to; only the progress line, which
	// shows the total, has them all read first.
	DemoBatch::Settings settings = BatchSettings(0);
	std::vector<BatchDemo> lines;
	size_t at = 0;
	DemoBatch::Source next = readLine;
	if (settings.m_Progress)
	{
		for (BatchDemo demo; readLine(demo);)
			lines.push_back(std::move(demo));
		settings.m_Total = lines.size();
		next = [&](BatchDemo& demo) {
			if (at == lines.size())
				return false;
			demo = lines[at++];
			return true;
		};
	}

	DemoBatch batch(settings);
	int status = batch.Run(next);
	if ((status == 0 || g_KeepGoing) && list.bad())
	{
		cc::Out << cc::Red << cc::Bold << "Failed to read list file " << listPath << "." << cc::ResetEndl;
		status = std::max(status, StatusError);
	}
	// A list run without the options of archive runs prints what it always did.
	if (g_KeepGoing || g_Quiet)
		PrintBatchSummary(batch.GetSummary());
	return status;
}

int ProcessFolder(const std::string& folderPath)
{
	std::vector<fs::path> demos;
	try
	{
		demos = FindDemos(PathFromUtf8(folderPath), PathFromUtf8(g_OutputFolder));
	}
	catch (const fs::filesystem_error& e)
	{
		cc::Out << cc::Red << cc::Bold << e.what() << cc::ResetEndl;
		return StatusError;
	}
	if (demos.empty())
	{
		cc::Out << cc::Red << cc::Bold << "No demos (files ending in .dem) found in folder " << folderPath << "."
				<< cc::ResetEndl;
		return StatusError;
	}
	if (!g_Quiet)
		cc::Out << "Processing folder " << std::quoted(folderPath) << ": " << demos.size()
				<< (demos.size() == 1 ? " demo." : " demos.") << cc::ResetEndl;

	size_t at = 0;
	DemoBatch batch(BatchSettings(demos.size()));
	const int status = batch.Run([&](BatchDemo& demo) {
		if (at == demos.size())
			return false;
		const fs::path& path = demos[at++];
		demo = MakeBatchDemo(path, path.lexically_relative(PathFromUtf8(folderPath)));
		return true;
	});
	PrintBatchSummary(batch.GetSummary());
	return status;
}

// The options that only one demo, or only a batch, can take; the usage error
// of one given to the other, or empty.
static std::string BatchUsageError(bool batch)
{
	if (batch && !g_OutputPath.empty())
		return "-o is for one demo: the repaired demos of a list or a folder go under -O DIR (--output-folder)";
	if (!batch && !g_OutputFolder.empty())
		return "-O is for a list or a folder: one demo is written to -o PATH";
	if (batch && g_ExportPath == StandardOutputPath)
		return "-e - (standard output) is for one demo: the exports of a list or a folder go under -e DIR";
	return {};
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
		cc::Out << "Run demomend --help for the options." << cc::ResetEndl;
		return StatusError;
	}

	std::error_code ec;
	const bool list = IsListFile(PathFromUtf8(g_InputPath));
	const bool folder = !list && fs::is_directory(PathFromUtf8(g_InputPath), ec);
	if (const std::string error = BatchUsageError(list || folder); !error.empty())
	{
		cc::Err << cc::Red << cc::Bold << error << cc::ResetEndl;
		return StatusError;
	}
	// The export takes standard output: what is printed goes to standard error.
	if (g_ExportPath == StandardOutputPath)
		cc::SetOutputToStandardError(true);

	try
	{
		if (list)
			return ProcessListFile(g_InputPath);
		if (folder)
			return ProcessFolder(g_InputPath);
		DemoOutcome outcome;
		return RunDemo(g_InputPath, g_OutputPath, g_ExportPath, outcome);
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
