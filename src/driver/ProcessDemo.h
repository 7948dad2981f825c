#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

// The per-file pass on one demo file: prints the size and loading lines,
// loads the whole file into one shared byte array and runs ProcessDemoData on
// it. Returns 1 if the input cannot be opened or read completely, otherwise
// what ProcessDemoData returns. Malformed data leaves as an exception, after
// the pass's resources were released.
int ProcessDemo(const std::string& inputPath, const std::string& outputPath);

// With --verify, the status of a demo whose decoded values do not all give
// its recorded bits back (and that was otherwise processed).
constexpr int StatusVerifyDifferent = 3;

// The pass on a demo already in memory: decodes, applies, repairs and
// re-encodes it, and writes the re-encoded demo to outputPath if the repair
// changed something. With --verify (g_Verify) it also prints the
// verification's lines after the pass. Returns 0, 1 when the output could not
// be written, or StatusVerifyDifferent.
int ProcessDemoData(std::shared_ptr<std::byte[]> data, size_t size, const std::string& outputPath);

// Writes a repaired demo: prints "Writing output demo (path)" and, if the
// file cannot be written completely, the red failure line. The target is
// replaced only by a complete file. Returns 0 on success, 1 on failure.
int WriteOutputDemo(const std::string& outputPath, std::span<const std::byte> bytes);
