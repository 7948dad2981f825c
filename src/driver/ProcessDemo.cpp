#include "driver/ProcessDemo.h"

#include "bitio/KeptBlocks.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "demo/DemoCommandType.h"
#include "demo/DemoHeader.h"
#include "demomend/Demo.h"
#include "driver/BatchPaths.h"
#include "driver/ExitStatus.h"
#include "driver/Options.h"
#include "driver/OutputTurn.h"
#include "driver/ReplaceFileContents.h"
#include "driver/TemporaryFile.h"
#include "driver/Utf8Path.h"
#include "export/JsonLinesExporter.h"
#include "net/NetMessageFailure.h"
#include "world/MessageVerifier.h"
#include "world/WorldState.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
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

	// A run without an output path only checks: one line on what the demo
	// needs, and nothing written.
	int ReportCheck(size_t addedBaselines, bool salvaged, DemoOutcome* outcome)
	{
		if (outcome)
			outcome->m_Checked = true;
		if (g_Quiet)
			return StatusOk; // the demo's one line says it
		cc::Out << "Nothing written: " << DescribeNeeds(addedBaselines, salvaged) << "; -o PATH writes a repaired copy"
				<< cc::ResetEndl;
		return StatusOk;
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

	// Where the export goes while the pass runs: a temporary file beside its
	// path, renamed to it at the end, or for "-" an unnamed one, copied to
	// standard output at the end. Either is gone when the pass fails.
	class ExportTarget
	{
	public:
		ExportTarget(const std::string& path, const std::string& confinedTo) : m_Path(path)
		{
			if (path == StandardOutputPath)
			{
				errno = 0;
				m_Spool = std::tmpfile();
				if (!m_Spool)
					m_Error = std::error_code(errno ? errno : EIO, std::generic_category());
			}
			else
				m_File.emplace(path, TemporaryFile::Folders::Create, PathFromUtf8(confinedTo));
		}
		~ExportTarget()
		{
			if (m_Spool)
				std::fclose(m_Spool);
		}
		ExportTarget(const ExportTarget&) = delete;
		ExportTarget& operator=(const ExportTarget&) = delete;

		bool IsOpen() const { return m_Spool || (m_File && m_File->IsOpen()); }
		std::FILE* Get() const { return m_Spool ? m_Spool : m_File->Get(); }
		const std::error_code& GetError() const { return m_File ? m_File->GetError() : m_Error; }
		bool IsStandardOutput() const { return !m_File; }
		// The name in messages.
		std::string Name() const { return m_File ? m_Path : std::string("standard output"); }

		// Puts the finished export in place.
		bool Commit()
		{
			if (m_File)
				return m_File->Commit();
			errno = 0;
			bool ok = std::fflush(m_Spool) == 0 && !std::ferror(m_Spool) && std::fseek(m_Spool, 0, SEEK_SET) == 0;
			std::array<char, 1 << 16> buffer;
			while (ok)
			{
				const size_t got = std::fread(buffer.data(), 1, buffer.size(), m_Spool);
				if (got == 0)
				{
					ok = !std::ferror(m_Spool);
					break;
				}
				ok = std::fwrite(buffer.data(), 1, got, stdout) == got;
			}
			ok = std::fflush(stdout) == 0 && ok;
			if (!ok)
				m_Error = std::error_code(errno ? errno : EIO, std::generic_category());
			return ok;
		}

	private:
		std::string m_Path;
		std::optional<TemporaryFile> m_File;
		std::FILE* m_Spool = nullptr;
		std::error_code m_Error;
	};

	// An observer of the pass (the export, the verification) that failed on
	// its own: its red line and the reason. What the pass writes is not
	// changed by it.
	void ObserverFailed(DemoOutcome* outcome, const std::string& text, const std::string& reason)
	{
		if (outcome && outcome->m_Error.empty())
			outcome->m_Error = text + ": " + reason;
		cc::Out << cc::Red << cc::Bold << text << "." << cc::ResetEndl;
		cc::Out << cc::Red << cc::Bold << "Reason: " << cc::Visible{ reason } << cc::ResetEndl;
	}

	// The end of a pass's export: the summary, then the file put in place,
	// in the demo's turn like its repaired copy. Returns 0, 1 when it could
	// not be written, or 2 when the export ran out of its budgets (it is not
	// kept then).
	int FinishExport(std::span<const AddedBaseline> added, JsonLinesExporter& exporter, ExportTarget& target,
		DemoOutcome* outcome)
	{
		for (const AddedBaseline& baseline : added)
			exporter.AddRepairedBaseline(baseline.m_Tick, baseline.m_ClassIndex, baseline.m_Position);
		const bool written = exporter.Finish();
		// A batch that stopped before this demo leaves no export of it.
		if (!WaitForOutputTurn())
			return 1;
		if (!exporter.GetFailure().empty())
		{
			ObserverFailed(outcome, "Failed to export " + target.Name() + ": the export stopped", exporter.GetFailure());
			return StatusMalformed;
		}
		if (!g_Quiet && !target.IsStandardOutput())
			cc::Out << "Writing export (" << target.Name() << ")" << cc::ResetEndl;
		if (written && target.Commit())
			return 0;
		// A write that failed while the pass ran (a full disk) has its reason
		// with the exporter; the file is not committed then.
		PrintExportError(target.Name(), written ? target.GetError() : exporter.GetWriteError(), outcome);
		return 1;
	}

	// The static baselines added to the commands a salvaged demo keeps: not
	// those of a snapshot that failed after its repair (the last ones, of
	// its tick).
	std::span<const AddedBaseline> KeptBaselines(const DemoPass& pass)
	{
		std::span<const AddedBaseline> added = pass.GetAddedBaselines();
		const DemoPass::Position& at = pass.GetPosition();
		const std::span<const std::byte> input = pass.GetInput();
		const uint64_t offset = at.m_Offset.m_Bytes;
		if (at.m_Stage == DemoPass::Stage::Reading || offset + 5 > input.size() ||
			static_cast<uint8_t>(input[offset]) != static_cast<uint8_t>(DemoCommandType::dem_stringtables))
			return added;
		int32_t tick = 0;
		for (int i = 3; i >= 0; --i)
			tick = static_cast<int32_t>((static_cast<uint32_t>(tick) << 8) | static_cast<uint8_t>(input[offset + 1 + i]));
		size_t kept = added.size();
		while (kept > 0 && added[kept - 1].m_Tick == tick)
			--kept;
		return added.first(kept);
	}

	// Whether the stamp field holds what a recording's does: a name of
	// printable characters, ended and padded by zero bytes.
	bool HasDemoStamp(std::span<const std::byte> input)
	{
		constexpr size_t StampSize = sizeof(DemoHeader::m_Stamp);
		if (input.size() < StampSize)
			return false;
		size_t length = 0;
		while (length < StampSize && static_cast<uint8_t>(input[length]) > 0x20 &&
			static_cast<uint8_t>(input[length]) < 0x7F)
			++length;
		if (length == 0 || length == StampSize)
			return false;
		return std::all_of(
			input.begin() + length, input.begin() + StampSize, [](std::byte b) { return b == std::byte{ 0 }; });
	}

	// A failure that a read past the end of the data gives.
	bool IsReadPastTheEnd(const std::string& reason)
	{
		for (const char* words : { "Attempted to read beyond the end", "Attempted to peek beyond the end",
				 "Attempted to seek beyond the end", "endPos must be in the range" })
			if (reason.find(words) != std::string::npos)
				return true;
		return false;
	}

	// The plain line that tells a user what a failure of the pass means, if
	// it means something plain: the file is no demo, or it ends inside a
	// command (it was cut short, and salvage keeps what comes before).
	std::string FailureHint(const DemoPass& pass, const std::string& reason, const std::string& inputPath)
	{
		const std::string name = inputPath.empty() ? std::string("The demo") : inputPath;
		const std::span<const std::byte> input = pass.GetInput();
		if (!HasDemoStamp(input))
			return name + " is not a demo recording (it does not start with the demo stamp)";
		if (!IsReadPastTheEnd(reason))
			return {};
		const DemoPass::Position& at = pass.GetPosition();
		const std::string size = std::to_string(input.size());
		if (at.m_Stage == DemoPass::Stage::Header)
			return name + " ends inside its header, at byte " + size + ": it is not a whole demo recording";
		// A read past the end of a packet's own data is no cut.
		if (at.m_Stage != DemoPass::Stage::Reading || NetMessageFailure::Current().m_Set)
			return {};
		const std::string salvage = g_Salvage ? "" : "; -s keeps what comes before";
		if (at.m_Offset.m_Bytes >= input.size())
			return name + " ends at byte " + size + " without a dem_stop: it was probably cut short" + salvage;
		return name + " ends inside command " + std::to_string(at.m_Index) + " at byte " + size +
			": it was probably cut short" + salvage;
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

	// A large demo's bytes go into the block the thread kept from the one
	// before, where it fits.
	size_t blockSize = 0;
	void* const block = KeptBlocks::Take(KeptBlocks::Kind::Input, size, blockSize, false);
	std::shared_ptr<std::byte[]> data(static_cast<std::byte*>(block),
		[blockSize](std::byte* bytes) { KeptBlocks::Give(KeptBlocks::Kind::Input, bytes, blockSize); });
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
	// The export goes to a temporary file that only a complete pass puts in
	// place; it is removed when the pass leaves with an error. Both outlive
	// the pass, whose world lists the exporter.
	std::optional<ExportTarget> exportFile;
	std::unique_ptr<JsonLinesExporter> exporter;
	if (!exportPath.empty())
	{
		// Nothing of what the run reads or writes is replaced by its export.
		if (const std::string refusal = exportPath == StandardOutputPath
					? std::string()
					: ExportRefusal(exportPath, inputPath, outputPath, exportFolder);
			!refusal.empty())
		{
			PrintExportError(exportPath, {}, outcome, refusal);
			return StatusError;
		}
		exportFile.emplace(exportPath, exportFolder);
		if (!exportFile->IsOpen())
		{
			PrintExportError(exportFile->Name(), exportFile->GetError(), outcome);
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
		// A single demo without an output path is only checked.
		options.m_Reencode = !outputPath.empty();
		options.m_Verify = g_Verify;
		options.m_Salvage = g_Salvage;
		options.m_ReportUsers = g_PrintUsers;
		demomend::RunResult result;
		std::string reason;
		try
		{
			result = demo.Run(options);
		}
		catch (const std::exception& e)
		{
			failure = std::current_exception();
			where = demo.FailurePosition();
			reason = e.what();
		}
		catch (...)
		{
			failure = std::current_exception();
			where = demo.FailurePosition();
		}

		if (!failure && result.m_Salvaged)
		{
			// A demo cut short keeps what comes before the failure, and so
			// does its export.
			const std::span<const AddedBaseline> kept = KeptBaselines(demo.Pass());
			if (outcome)
			{
				outcome->m_Salvaged = true;
				outcome->m_AddedBaselines = kept.size();
			}
			status = outputPath.empty()
				? ReportCheck(kept.size(), true, outcome)
				: WriteKeepingTheInput(
					  inputPath, outputPath, result.m_Output, result.m_DroppedBytes, result.m_DroppedFrom, outcome);
			if (exporter)
			{
				int exported = 1;
				if (TruncateOpenFile(exportFile->Get(), exporter->CutBefore(demo.Pass().GetPosition().m_Index)))
					exported = FinishExport(kept, *exporter, *exportFile, outcome);
				else
					PrintExportError(
						exportFile->Name(), std::error_code(errno ? errno : EIO, std::generic_category()), outcome);
				if (status == 0)
					status = exported;
			}
		}
		else if (!failure)
		{
			if (result.ShouldWrite())
			{
				const size_t added = demo.AddedBaselines().size();
				if (outcome)
				{
					outcome->m_Repaired = result.m_Repaired;
					outcome->m_Salvaged = result.m_Mended;
					outcome->m_AddedBaselines = added;
				}
				status = outputPath.empty()
					? ReportCheck(added, result.m_Mended, outcome)
					: WriteKeepingTheInput(
						  inputPath, outputPath, result.m_Output, result.m_DroppedBytes, result.m_DroppedFrom, outcome);
			}
			if (const MessageVerifier* verifier = demo.Verifier())
			{
				if (!verifier->GetFailure().empty())
				{
					ObserverFailed(outcome, "Failed to verify the demo: the verification stopped", verifier->GetFailure());
					if (status == StatusOk)
						status = StatusMalformed;
				}
				else
				{
					PrintVerification(*verifier);
					if (status == StatusOk && verifier->AnyDifferent())
						status = StatusVerifyDifferent;
				}
			}
			if (exporter)
			{
				const int exported = FinishExport(demo.AddedBaselines(), *exporter, *exportFile, outcome);
				if (status == 0)
					status = exported;
			}
		}
		// A user report that ran out of its budget prints its own red line
		// in its place, when the run is released.
		if (!failure)
		{
			if (const std::string why = demo.Pass().GetUserReportFailure(); !why.empty())
			{
				if (outcome && outcome->m_Error.empty())
					outcome->m_Error = "No user report: " + why;
				if (status == StatusOk)
					status = StatusMalformed;
			}
		}
		if (failure && outcome)
			outcome->m_Hint = FailureHint(demo.Pass(), reason, inputPath);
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
	const TemporaryFile::Folders folders =
		OutputFoldersAreMade() ? TemporaryFile::Folders::Create : TemporaryFile::Folders::MustExist;
	if (refusal.empty() && ReplaceFileContents(outputPath, bytes, reason, folders))
		return StatusOk;
	const std::string line = PrintWriteFailure("output file", outputPath, refusal, reason);
	if (why)
		*why = line;
	return StatusError;
}

std::string DescribeNeeds(size_t addedBaselines, bool salvaged)
{
	std::string text = "the demo";
	if (addedBaselines > 0)
	{
		text += " lacks " + std::to_string(addedBaselines) +
			(addedBaselines == 1 ? " static baseline" : " static baselines");
		if (salvaged)
			text += " and";
	}
	if (salvaged)
		text += " needs salvage";
	return text;
}
} // namespace demomend
