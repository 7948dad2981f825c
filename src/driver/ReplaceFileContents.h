#pragma once

#include "driver/TemporaryFile.h"

#include <cstddef>
#include <span>
#include <string>
#include <system_error>

namespace demomend
{
// Writes the bytes to path without ever leaving a partial file there: they go
// to a new temporary file of a short name in the same folder, which is
// renamed over the target only after the whole write (and close) succeeded.
// On failure the target is untouched, the temporary file is removed and the
// result is false. An empty path, or one that names no file, fails without
// creating anything.
//
// A symlink is followed: its final target is replaced, in the target's
// folder, and the link stays. A target that exists and is not a regular file
// (a device, FIFO, socket or folder), or that may not be written (no write
// permission), is refused before anything is created: see OutputRefusal. A
// replaced file keeps its permission bits.
bool ReplaceFileContents(const std::string& path, std::span<const std::byte> bytes);
// The same, giving the system's reason for a failure in `error` (cleared on
// success; a refused target leaves it clear, as OutputRefusal says why).
// With Folders::Create, missing folders on the way to the target are made
// once the file is complete.
bool ReplaceFileContents(const std::string& path, std::span<const std::byte> bytes, std::error_code& error,
	TemporaryFile::Folders folders = TemporaryFile::Folders::MustExist);

// OutputRefusal, which says why a path may not be replaced, is declared with
// TemporaryFile, through which both the demo and its export are written.
} // namespace demomend
