#pragma once

#include <cstddef>
#include <span>
#include <string>

// Writes the bytes to path (UTF-8) without ever leaving a partial file there: they go
// to a new temporary file in the same folder, which is renamed over the target
// only after the whole write (and close) succeeded. On failure the target is
// untouched, the temporary file is removed and the result is false. An empty
// path, or one that names no file, fails without creating anything.
bool ReplaceFileContents(const std::string& path, std::span<const std::byte> bytes);
