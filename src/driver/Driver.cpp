#include "driver/Driver.h"

#include "console/Console.h"
#include "console/StatusLine.h"
#include "driver/DemoBatch.h"
#include "driver/ExitStatus.h"
#include "driver/FindDemos.h"
#include "driver/Options.h"
#include "driver/ProcessDemo.h"
#include "driver/ReportException.h"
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

namespace demomend
{
namespace fs = std::filesystem;

namespace
{
	// Where the export of a demo of a batch goes: its path as the list line
	// or the folder gave it, under the export folder, with ".jsonl" added.
	// An absolute path loses its root, and ".." becomes "up", so that every
	// export stays inside the folder.
	fs::path ExportPathFor(const fs::path& folder, const fs::path& demo)
	{
		fs::path path = folder;
		fs::path name = demo;
		name += ".jsonl";
		for (const fs::path& part : name.relative_path())
		{
			if (part == "..")
				path /= "up";
			else if (part != "." && !part.empty())
				path /= part;
		}
		return path;
	}

	// A demo of a batch: its repaired copy goes into a "repaired" folder
	// beside it; with --export, its export under the export folder at
	// `exportName` (see ExportPathFor), so that demos of the same name in
	// different folders keep apart.
	BatchDemo MakeBatchDemo(const fs::path& demoPath, const fs::path& exportName)
	{
		const fs::path outputFolder = fs::path(demoPath).remove_filename() / "repaired";
		BatchDemo demo{ PathToUtf8(demoPath), PathToUtf8(outputFolder), PathToUtf8(outputFolder / demoPath.filename()),
			{} };
		if (!g_ExportPath.empty())
			demo.m_ExportPath = PathToUtf8(ExportPathFor(PathFromUtf8(g_ExportPath), exportName));
		return demo;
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
		if (!std::getline(list, line))
			return false;
		// Lists written on systems that end lines with CR LF.
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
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
		demos = FindDemos(PathFromUtf8(folderPath));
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
		if (PathFromUtf8(g_InputPath).extension() == ".txt")
			return ProcessListFile(g_InputPath);
		std::error_code ec;
		if (fs::is_directory(PathFromUtf8(g_InputPath), ec))
			return ProcessFolder(g_InputPath);
		return ProcessDemo(g_InputPath, g_OutputPath, nullptr, g_ExportPath);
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
} // namespace demomend
