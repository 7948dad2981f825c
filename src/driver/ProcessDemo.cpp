#include "driver/ProcessDemo.h"

#include "common/PrintFlags.h"
#include "console/Console.h"
#include "demomend/Demo.h"
#include "driver/BatchPaths.h"
#include "driver/ExitStatus.h"
#include "driver/Options.h"
#include "driver/OutputTurn.h"
#include "driver/ReplaceFileContents.h"
#include "driver/TemporaryFile.h"
#include "driver/Utf8Path.h"
#include "export/JsonLinesExporter.h"
#include "world/MessageVerifier.h"
#include "world/WorldState.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <system_error>

namespace demomend
{
namespace
{
	// The red line of an input failure and, where the system gave one, a
	// second line with its reason.
	void PrintInputError(DemoOutcome* outcome, const std::string& text, const std::string& reason = {})
	{
		if (outcome)
			outcome->m_Error = reason.empty() ? text : text + " Reason: " + reason;
		cc::Out << cc::Red << cc::Bold << text << cc::Reset << std::endl;
		if (!reason.empty())
			cc::Out << cc::Red << cc::Bold << "Reason: " << reason << cc::Reset << std::endl;
	}

	// The reason of a failed stream operation: errno where the library set
	// it, else what the file system says about the path.
	std::string FailureReason(int error, const std::string& path)
	{
		if (error != 0)
			return std::error_code(error, std::generic_category()).message();
		std::error_code ec;
		(void)std::filesystem::status(PathFromUtf8(path), ec);
		return ec ? ec.message() : std::string();
	}

	bool IsSameFile(const std::string& a, const std::string& b)
	{
		std::error_code ec;
		return !a.empty() && !b.empty() && std::filesystem::equivalent(PathFromUtf8(a), PathFromUtf8(b), ec) && !ec;
	}

	// The verifier's lines: different messages in red, messages of the same
	// values in yellow, the counts last.
	void PrintVerification(const MessageVerifier& verifier)
	{
		const std::vector<std::string> lines = verifier.ReportLines();
		for (size_t i = 0; i + 1 < lines.size(); ++i)
			cc::Out << (lines[i].starts_with("Verify: different") ? cc::Red : cc::Yellow) << lines[i] << cc::ResetEndl;
		cc::Out << (verifier.AnyDifferent() ? cc::Red : cc::Green) << cc::Bold << lines.back() << cc::ResetEndl;
	}

	// Writes the output, unless it would replace the input while leaving
	// out more of it than a stop's tick: the input is all there is of what
	// would be lost.
	int WriteKeepingTheInput(const std::string& inputPath, const std::string& outputPath,
		std::span<const std::byte> bytes, uint64_t droppedBytes, uint64_t droppedFrom, DemoOutcome* outcome)
	{
		if (droppedBytes > MaxBytesAfterStop && IsSameFile(inputPath, outputPath))
		{
			const std::string refusal = "Not replacing the input file " + outputPath + " with the output: it leaves out the " +
				std::to_string(droppedBytes) + " bytes from byte " + std::to_string(droppedFrom) + " on";
			cc::Err << cc::Red << cc::Bold << refusal << cc::ResetEndl;
			if (outcome)
				outcome->m_Error = refusal;
			return StatusMalformed;
		}
		std::string reason;
		const int status = WriteOutputDemo(outputPath, bytes, &reason);
		if (status != StatusOk && outcome)
			outcome->m_Error = "Failed to write output file " + outputPath + "!" + (reason.empty() ? "" : " " + reason);
		return status;
	}

	// The red line of a failed write and the line that says why: the
	// refusal of a target that must not be replaced, else the system's
	// reason. Returns that second line, for the batch's summary.
	std::string PrintWriteFailure(const std::string& what, const std::string& path, const std::string& refusal,
		const std::error_code& reason)
	{
		cc::Out << cc::Red << cc::Bold << "Failed to write " << what << " " << path << "!" << cc::ResetEndl;
		std::string why;
		if (!refusal.empty())
			why = "Refusing to replace " + path + ": it " + refusal + ".";
		else if (reason)
			why = "Reason: " + reason.message();
		if (!why.empty())
			cc::Out << cc::Red << cc::Bold << why << cc::ResetEndl;
		return why;
	}

	// As for the output demo: the red line, then why; the batch's summary
	// gives both.
	void PrintExportError(
		const std::string& path, const std::error_code& reason, DemoOutcome* outcome, const std::string& refusal = {})
	{
		const std::string why =
			PrintWriteFailure("export file", path, refusal.empty() ? OutputRefusal(path) : refusal, reason);
		if (outcome)
			outcome->m_Error = "Failed to write export file " + path + "!" + (why.empty() ? "" : " " + why);
	}

	// The end of a complete pass's export: the summary, then the file put in
	// place, in the demo's turn like its repaired copy. Returns 0, or 1 when
	// it could not be written.
	int FinishExport(const demomend::Demo& demo, JsonLinesExporter& exporter, TemporaryFile& file, const std::string& path,
		DemoOutcome* outcome)
	{
		for (const AddedBaseline& added : demo.AddedBaselines())
			exporter.AddRepairedBaseline(added.m_Tick, added.m_ClassIndex, added.m_Position);
		const bool written = exporter.Finish();
		// A batch that stopped before this demo leaves no export of it.
		if (!WaitForOutputTurn())
			return 1;
		if (!g_Quiet)
			cc::Out << "Writing export (" << path << ")" << cc::ResetEndl;
		if (written && file.Commit())
			return 0;
		// A write that failed while the pass ran (a full disk) has its reason
		// with the exporter; the file is not committed then.
		PrintExportError(path, written ? file.GetError() : exporter.GetWriteError(), outcome);
		return 1;
	}
}

std::string ExportRefusal(const std::string& exportPath, const std::string& inputPath, const std::string& outputPath,
	const std::string& exportFolder)
{
	if (exportPath.empty())
		return {};
	const std::string exportKey = PathKey(PathFromUtf8(exportPath));
	auto same = [&](const std::string& other) {
		return !other.empty() && (IsSameFile(exportPath, other) || PathKey(PathFromUtf8(other)) == exportKey);
	};
	if (same(inputPath))
		return "is the input demo";
	if (same(outputPath))
		return "is the output demo";
	if (!exportFolder.empty())
	{
		const std::filesystem::path link = FirstLinkBelow(PathFromUtf8(exportFolder), PathFromUtf8(exportPath));
		if (!link.empty())
			return "is below a link in the export folder (" + PathToUtf8(link) + "), which is not followed";
	}
	return {};
}

int ProcessDemo(const std::string& inputPath, const std::string& outputPath, DemoOutcome* outcome,
	const std::string& exportPath, const std::string& exportFolder)
{
	// Refused before the file is even loaded.
	if (const std::string refusal = ExportRefusal(exportPath, inputPath, outputPath, exportFolder); !refusal.empty())
	{
		PrintExportError(exportPath, {}, outcome, refusal);
		return StatusError;
	}
	if (!g_Quiet)
	{
		cc::Out << "test: sizeof(WorldState) = " << sizeof(WorldState) << " (" << sizeof(WorldState) / 1024
				<< " KB)" << std::endl;

		cc::Out << cc::Cyan << cc::Bold << "Loading " << inputPath << "..." << cc::Reset << std::endl;
	}

	// Only a regular file (or a link to one) is opened: a folder can be
	// opened as a stream on some systems but never read as a demo, and
	// opening a FIFO blocks until a writer comes, maybe forever.
	const std::filesystem::path input = PathFromUtf8(inputPath);
	std::error_code ec;
	std::ifstream file;
	std::string reason;
	if (std::filesystem::is_regular_file(input, ec))
	{
		errno = 0;
		file.open(input, std::ios::binary);
		reason = FailureReason(errno, inputPath);
	}
	else if (ec)
		reason = ec.message();
	else if (std::filesystem::is_directory(input, ec))
		reason = std::make_error_code(std::errc::is_a_directory).message();
	else
		reason = "Not a regular file";
	if (!file.is_open())
	{
		PrintInputError(outcome, "Unable to open input file " + inputPath + " for read.", reason);
		return StatusError;
	}

	// Pipes and other streams that cannot seek have no size to read up to.
	file.seekg(0, std::ios::end);
	const std::streamoff end = file.tellg();
	if (!file || end < 0)
	{
		PrintInputError(outcome, "Unable to determine the size of input file " + inputPath + ".");
		return StatusError;
	}
	const size_t size = static_cast<size_t>(end);

	if (outcome)
		outcome->m_InputBytes = size;

	if (!g_Quiet)
		cc::Out << cc::Cyan << "Loading " << size << " bytes into RAM..." << cc::Reset << std::endl;

	std::shared_ptr<std::byte[]> data = std::make_shared_for_overwrite<std::byte[]>(size);
	file.seekg(0, std::ios::beg);
	errno = 0;
	file.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size));
	const int readError = errno;
	const std::streamsize got = file.gcount();
	file.close();
	if (got != static_cast<std::streamsize>(size))
	{
		// The file shrank or could not be read: decoding what arrived would
		// only report a broken demo that is not broken.
		PrintInputError(outcome, "Unable to read input file " + inputPath + ": got " + std::to_string(got) + " of " +
				std::to_string(size) + " bytes.",
			readError ? std::error_code(readError, std::generic_category()).message() : std::string());
		return StatusError;
	}

	if (!g_Quiet)
		cc::Out << cc::Cyan << cc::Bold << "Decoding demo..." << cc::Reset << std::endl;

	return ProcessDemoData(std::move(data), size, outputPath, inputPath, outcome, exportPath, exportFolder);
}

int ProcessDemoData(std::shared_ptr<std::byte[]> data, size_t size, const std::string& outputPath,
	const std::string& inputPath, DemoOutcome* outcome, const std::string& exportPath, const std::string& exportFolder)
{
	// The export goes to a temporary file that only a complete pass renames
	// to its path; it is removed when the pass leaves with an error. Both
	// outlive the pass, whose world lists the exporter.
	std::optional<TemporaryFile> exportFile;
	std::unique_ptr<JsonLinesExporter> exporter;
	if (!exportPath.empty())
	{
		// Nothing of what the run reads or writes is replaced by its export.
		if (const std::string refusal = ExportRefusal(exportPath, inputPath, outputPath, exportFolder);
			!refusal.empty())
		{
			PrintExportError(exportPath, {}, outcome, refusal);
			return StatusError;
		}
		exportFile.emplace(exportPath, TemporaryFile::Folders::Create, PathFromUtf8(exportFolder));
		if (!exportFile->IsOpen())
		{
			PrintExportError(exportPath, exportFile->GetError(), outcome);
			return StatusError;
		}
	}

	// The demo's run is released (a user reporter prints then) before the
	// line that says where it failed, which goes right before the
	// exception's own message.
	std::exception_ptr failure;
	std::string where;
	int status = StatusOk;
	{
		demomend::Demo demo(std::move(data), size);
		if (exportFile)
		{
			exporter = std::make_unique<JsonLinesExporter>(exportFile->Get(), demo.Header(), g_ExportKinds);
			demo.AddListener(exporter.get());
		}
		demomend::RunOptions options;
		options.m_Mode = demomend::RunOptions::Mode::Repair;
		// A single demo without an output path has nowhere to go.
		options.m_Reencode = !outputPath.empty();
		options.m_Verify = g_Verify;
		options.m_Salvage = g_Salvage;
		options.m_ReportUsers = g_PrintUsers;
		demomend::RunResult result;
		try
		{
			result = demo.Run(options);
		}
		catch (...)
		{
			failure = std::current_exception();
			where = demo.FailurePosition();
		}

		if (!failure && result.m_Salvaged)
		{
			// A demo cut short keeps what comes before the failure; its export,
			// which stops in the middle of the failing command, is not written.
			if (outcome)
				outcome->m_Salvaged = true;
			status = WriteKeepingTheInput(
				inputPath, outputPath, result.m_Output, result.m_DroppedBytes, result.m_DroppedFrom, outcome);
		}
		else if (!failure)
		{
			if (result.ShouldWrite())
			{
				if (outcome)
				{
					outcome->m_Repaired = result.m_Repaired;
					outcome->m_Salvaged = result.m_Mended;
				}
				status = WriteKeepingTheInput(
					inputPath, outputPath, result.m_Output, result.m_DroppedBytes, result.m_DroppedFrom, outcome);
			}
			if (const MessageVerifier* verifier = demo.Verifier())
			{
				PrintVerification(*verifier);
				if (status == StatusOk && verifier->AnyDifferent())
					status = StatusVerifyDifferent;
			}
			if (exporter)
			{
				const int exported = FinishExport(demo, *exporter, *exportFile, exportPath, outcome);
				if (status == 0)
					status = exported;
			}
		}
	}

	if (failure)
	{
		cc::Err << cc::Red << cc::Bold << "In " << (inputPath.empty() ? std::string("the demo") : inputPath) << ", "
				<< where << ":" << cc::ResetEndl;
		std::rethrow_exception(failure);
	}
	return status;
}

int WriteOutputDemo(const std::string& outputPath, std::span<const std::byte> bytes, std::string* why)
{
	// In a batch of several jobs, nothing is written before the demo's turn,
	// and nothing at all once the batch stopped before it.
	if (!WaitForOutputTurn())
		return StatusError;
	if (!g_Quiet)
		cc::Out << "Writing output demo (" << outputPath << ")" << cc::ResetEndl;
	// A device, FIFO, socket or folder, or a file without write permission,
	// is left as it is: replacing it by a regular file would break the node.
	const std::string refusal = OutputRefusal(outputPath);
	std::error_code reason;
	if (refusal.empty() && ReplaceFileContents(outputPath, bytes, reason))
		return StatusOk;
	const std::string line = PrintWriteFailure("output file", outputPath, refusal, reason);
	if (why)
		*why = line;
	return StatusError;
}
} // namespace demomend
