#include "driver/Driver.h"

#include "console/Console.h"
#include "console/StatusLine.h"
#include "driver/BatchPaths.h"
#include "driver/DemoBatch.h"
#include "driver/ExitStatus.h"
#include "driver/FindDemos.h"
#include "driver/ListFile.h"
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
#include <functional>
#include <iomanip>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace demomend
{
namespace fs = std::filesystem;

namespace
{
	// A demo of a batch, named `name` by its list line or by its path in the
	// input folder: its repaired copy goes into a "repaired" folder beside
	// it, or with -O under that folder at its name; with --export, its
	// export under the export folder at its name with ".jsonl" added (see
	// PathBelowFolder), so that demos of the same name in different folders
	// keep apart.
	BatchDemo MakeBatchDemo(const fs::path& demoPath, const fs::path& name)
	{
		fs::path outputFolder = fs::path(demoPath).remove_filename() / "repaired";
		fs::path output = outputFolder / demoPath.filename();
		if (!g_OutputFolder.empty())
		{
			output = PathBelowFolder(PathFromUtf8(g_OutputFolder), name);
			outputFolder = output.parent_path();
		}
		BatchDemo demo{ PathToUtf8(demoPath), PathToUtf8(outputFolder), PathToUtf8(output), {} };
		if (!g_ExportPath.empty())
		{
			demo.m_ExportPath = PathToUtf8(PathBelowFolder(PathFromUtf8(g_ExportPath), name, ".jsonl"));
			demo.m_ExportFolder = g_ExportPath;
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

	// An entry of a batch that is no demo to process, failing in its turn.
	BatchDemo MakeRefusal(std::string shownAs, std::string refusal, std::string reason = {})
	{
		BatchDemo demo;
		demo.m_DemoPath = std::move(shownAs);
		demo.m_Refusal = std::move(refusal);
		demo.m_RefusalReason = std::move(reason);
		return demo;
	}

	// Whether the batch's exports leave alone every file it reads or writes
	// and each other, checked before anything is processed: two exports at
	// one path would silently leave only the last, and an export at a demo's
	// path or at a repaired demo's path would replace it. Prints the red line
	// that names both entries (`name` of their index) when they do not.
	bool CheckExportPaths(const std::vector<BatchDemo>& demos, const std::function<std::string(size_t)>& name)
	{
		struct Taken
		{
			size_t m_Index;
			const char* m_What;
		};
		std::unordered_map<std::string, Taken> files;
		for (size_t i = 0; i < demos.size(); ++i)
		{
			if (!demos[i].m_Refusal.empty())
				continue;
			files.try_emplace(PathKey(PathFromUtf8(demos[i].m_DemoPath)), Taken{ i, "the demo" });
			files.try_emplace(PathKey(PathFromUtf8(demos[i].m_OutputPath)), Taken{ i, "the repaired demo" });
		}
		auto refuse = [](const std::string& text) {
			cc::Out << cc::Red << cc::Bold << "Refusing the batch: " << cc::Visible{ text } << cc::ResetEndl;
			return false;
		};
		std::unordered_map<std::string, size_t> exports;
		for (size_t i = 0; i < demos.size(); ++i)
		{
			const BatchDemo& demo = demos[i];
			if (!demo.m_Refusal.empty() || demo.m_ExportPath.empty())
				continue;
			const fs::path path = PathFromUtf8(demo.m_ExportPath);
			const std::string key = PathKey(path);
			if (const auto [at, added] = exports.try_emplace(key, i); !added)
				return refuse("the exports of " + name(at->second) + " and " + name(i) + " are both " +
					demo.m_ExportPath);
			auto taken = files.find(key);
			// A second name of a file (a hard link) is found only by asking
			// the file system.
			std::error_code ec;
			if (taken == files.end() && fs::hard_link_count(path, ec) > 1 && !ec)
			{
				for (auto it = files.begin(); it != files.end() && taken == files.end(); ++it)
				{
					const BatchDemo& other = demos[it->second.m_Index];
					const std::string& otherPath =
						std::string_view(it->second.m_What) == "the demo" ? other.m_DemoPath : other.m_OutputPath;
					if (fs::equivalent(path, PathFromUtf8(otherPath), ec) && !ec)
						taken = it;
				}
			}
			if (taken != files.end())
				return refuse("the export of " + name(i) + " is " + demo.m_ExportPath + ", " + taken->second.m_What +
					" of " + name(taken->second.m_Index));
		}
		return true;
	}

	// Whether the repaired demos of the batch under -O keep apart: two list
	// lines can name one path there (`../E/a.dem` and `up/E/a.dem`), and the
	// later would silently replace the earlier. Prints the red line that
	// names both entries when they do not.
	bool CheckOutputPaths(const std::vector<BatchDemo>& demos, const std::function<std::string(size_t)>& name)
	{
		if (g_OutputFolder.empty())
			return true;
		std::unordered_map<std::string, size_t> outputs;
		for (size_t i = 0; i < demos.size(); ++i)
		{
			if (!demos[i].m_Refusal.empty())
				continue;
			const auto [at, added] = outputs.try_emplace(PathKey(PathFromUtf8(demos[i].m_OutputPath)), i);
			if (!added)
			{
				cc::Out << cc::Red << cc::Bold << "Refusing the batch: "
						<< cc::Visible{ "the repaired demos of " + name(at->second) + " and " + name(i) + " are both " +
							   demos[i].m_OutputPath }
						<< cc::ResetEndl;
				return false;
			}
		}
		return true;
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

	const fs::path listFile = PathFromUtf8(listPath);
	ListFile list;
	std::string reason;
	if (!list.Open(listFile, reason))
	{
		cc::Out << cc::Red << cc::Bold << "Unable to open list file " << listPath << " for read." << cc::ResetEndl;
		if (!reason.empty())
			cc::Out << cc::Red << cc::Bold << "Reason: " << reason << cc::ResetEndl;
		return StatusError;
	}

	const fs::path listFolder = fs::path(listFile).remove_filename();
	auto readLine = [&](BatchDemo& demo) {
		ListLine line;
		do
		{
			if (!list.Next(line))
				return false;
		} while (line.m_Problem.empty() && IsSkippedListLine(line.m_Text));
		if (!line.m_Problem.empty())
			demo = MakeRefusal(line.m_Text.substr(0, 256), line.m_Problem);
		else
			demo = MakeBatchDemo(listFolder / PathFromUtf8(line.m_Text), PathFromUtf8(line.m_Text));
		demo.m_ListLine = line.m_Number;
		return true;
	};

	// The lines are read as the batch asks for demos, so a batch that stops
	// early reads no further than it needs to; the progress line, which
	// shows the total, and the exports and the outputs under -O, which must
	// not meet, have them all read first.
	DemoBatch::Settings settings = BatchSettings(0);
	std::vector<BatchDemo> lines;
	size_t at = 0;
	DemoBatch::Source next = readLine;
	if (settings.m_Progress || !g_ExportPath.empty() || !g_OutputFolder.empty())
	{
		for (BatchDemo demo; readLine(demo);)
			lines.push_back(std::move(demo));
		const auto name = [&](size_t i) { return "list line " + std::to_string(lines[i].m_ListLine); };
		if (!CheckOutputPaths(lines, name) || !CheckExportPaths(lines, name))
			return StatusError;
		settings.m_Total = settings.m_Progress ? lines.size() : 0;
		next = [&](BatchDemo& demo) {
			if (at == lines.size())
				return false;
			demo = lines[at++];
			return true;
		};
	}

	DemoBatch batch(settings);
	int status = batch.Run(next);
	if ((status == 0 || g_KeepGoing) && list.Failed())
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
	FoundDemos found;
	try
	{
		found = FindDemos(PathFromUtf8(folderPath), PathFromUtf8(g_OutputFolder));
	}
	catch (const fs::filesystem_error& e)
	{
		cc::Out << cc::Red << cc::Bold << e.what() << cc::ResetEndl;
		return StatusError;
	}
	if (found.m_Entries.empty())
	{
		cc::Out << cc::Red << cc::Bold << "No demos (files ending in .dem) found in folder " << folderPath << "."
				<< cc::ResetEndl;
		return StatusError;
	}
	const size_t count = found.Demos();
	if (!g_Quiet)
		cc::Out << "Processing folder " << std::quoted(folderPath) << ": " << count
				<< (count == 1 ? " demo." : " demos.") << cc::ResetEndl;

	std::vector<BatchDemo> demos;
	demos.reserve(found.m_Entries.size());
	for (const FoundDemos::Entry& entry : found.m_Entries)
	{
		const std::string shown = PathToUtf8(entry.m_Path);
		if (entry.m_Error)
			demos.push_back(MakeRefusal(shown, "Unable to read folder " + shown + ".", entry.m_Error.message()));
		else
			demos.push_back(MakeBatchDemo(entry.m_Path, entry.m_Path.lexically_relative(PathFromUtf8(folderPath))));
	}
	const auto name = [&](size_t i) { return demos[i].m_DemoPath; };
	if (!CheckOutputPaths(demos, name) || !CheckExportPaths(demos, name))
		return StatusError;

	size_t at = 0;
	DemoBatch batch(BatchSettings(demos.size()));
	const int status = batch.Run([&](BatchDemo& demo) {
		if (at == demos.size())
			return false;
		demo = demos[at++];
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
		return RunDemo(g_InputPath, g_OutputPath, g_ExportPath, {}, outcome);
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
