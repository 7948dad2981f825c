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
// With an export path, the pass also writes its JSON Lines export there
// (the kinds of g_ExportKinds), through a temporary file that only a pass
// that ends without an error renames to the path.
int ProcessDemo(const std::string& inputPath, const std::string& outputPath, const std::string& exportPath = {});

// The pass on a demo already in memory: decodes, applies, repairs and
// re-encodes it, and writes the re-encoded demo to outputPath if the repair
// changed something, and the export, if exportPath is not empty. Returns 0,
// or 1 when the output or the export could not be written.
int ProcessDemoData(std::shared_ptr<std::byte[]> data, size_t size, const std::string& outputPath,
	const std::string& exportPath = {});

// Writes a repaired demo: prints "Writing output demo (path)" and, if the
// file cannot be written completely, the red failure line. The target is
// replaced only by a complete file. Returns 0 on success, 1 on failure.
int WriteOutputDemo(const std::string& outputPath, std::span<const std::byte> bytes);
