#pragma once

#include "driver/ExitStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace demomend
{
// What a pass tells the batch it ran in, for the batch's summary.
struct DemoOutcome
{
	uint64_t m_InputBytes = 0;   // the size of the demo, once it was opened
	bool m_Repaired = false;     // the repair changed something
	bool m_Salvaged = false;     // salvage cut it short or set its playback fields
	size_t m_AddedBaselines = 0; // static baselines the repair added (to what was kept)
	// It needed writing, but there was no output path: only checked.
	bool m_Checked = false;
	std::string m_Error; // the first line of what made it fail, if it did
	// A plain line to print after the error, on what the failure means to
	// the user (a file that is no demo, one cut short); empty if none.
	std::string m_Hint;
};

// The per-file pass on one demo file: prints the size and loading lines,
// loads the whole file into one shared byte array and runs ProcessDemoData on
// it. Returns StatusError if the input cannot be opened or read completely,
// otherwise what ProcessDemoData returns. Malformed data leaves as an exception, after
// the pass's resources were released.
// With `outcome`, the pass records there what it did. With an export path,
// the pass also writes its JSON Lines export there (the kinds of
// g_ExportKinds), through a temporary file that only a pass that ends
// without an error renames to the path. An export path that is the input or
// the output is refused (status 1) before anything is decoded. With an export
// folder (a batch's -e), the export path is below it and no link below the
// folder is followed: such an export is refused.
int ProcessDemo(const std::string& inputPath, const std::string& outputPath, DemoOutcome* outcome = nullptr,
	const std::string& exportPath = {}, const std::string& exportFolder = {});

// The pass on a demo already in memory: decodes, applies, repairs and
// re-encodes it, and writes the re-encoded demo to outputPath if the repair
// changed something. Returns StatusOk, StatusError when the output could not
// be written, or StatusMalformed when writing it would replace the input (inputPath, used
// also to say where a failure happened) with a demo that lost part of it.
// With --verify (g_Verify) it prints the verification's lines after the pass
// and returns StatusVerifyDifferent where it would return StatusOk and a message is
// different.
// When the pass raises, one red line on cc::Err says where, and the
// exception goes on unchanged. With --salvage (g_Salvage), a demo whose pass
// raised is cut before the failing command and written if anything can be
// kept, and a complete demo with wrong playback fields is written with them
// set (pass/Salvage.h). With an export path, the pass's JSON Lines export
// (the kinds of g_ExportKinds) is written there, folders made as needed, once
// the pass completed; 1 when it could not be.
// An empty output path makes the pass a check: a demo that needs repair (or
// salvage) is not written, and one line says what it needs and that -o
// writes it; the status stays 0. An export path of "-" writes the export to
// standard output once the pass is complete.
int ProcessDemoData(std::shared_ptr<std::byte[]> data, size_t size, const std::string& outputPath,
	const std::string& inputPath = {}, DemoOutcome* outcome = nullptr, const std::string& exportPath = {},
	const std::string& exportFolder = {});

// The export path that stands for standard output (-e -).
inline constexpr const char* StandardOutputPath = "-";

// Why the export may not be written to exportPath: it is the input or the
// output (the same file, or the same path where they do not exist yet), or,
// with an export folder, a link below that folder would take it elsewhere.
// Empty when it may.
std::string ExportRefusal(const std::string& exportPath, const std::string& inputPath, const std::string& outputPath,
	const std::string& exportFolder = {});

// Writes a repaired demo: prints "Writing output demo (path)" and, if the
// file cannot be written completely, the red failure line and the system's
// reason. The target is replaced only by a complete file. Returns StatusOk
// on success, StatusError on failure; then `why`, if given, gets that
// second line.
int WriteOutputDemo(const std::string& outputPath, std::span<const std::byte> bytes, std::string* why = nullptr);

// What a demo that was only checked needs, for the line that says so: "the
// demo lacks 2 static baselines", "the demo needs salvage", or both.
std::string DescribeNeeds(size_t addedBaselines, bool salvaged);
} // namespace demomend
