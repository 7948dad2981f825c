/*
 * Streams a byte span into a TemporaryFile and commits it; an early return leaves the discarding
 * to that object's destructor.
 */
#include "driver/ReplaceFileContents.h"

#include <cerrno>
#include <cstdio>

namespace demomend
{
bool ReplaceFileContents(const std::string& path, std::span<const std::byte> bytes)
{
	std::error_code error;
	return ReplaceFileContents(path, bytes, error);
}

bool ReplaceFileContents(
	const std::string& path, std::span<const std::byte> bytes, std::error_code& error, TemporaryFile::Folders folders)
{
	TemporaryFile file(path, folders);
	if (!file.IsOpen())
	{
		error = file.GetError();
		return false;
	}
	errno = 0;
	// Empty input skips fwrite, where a count of zero proves nothing, and still commits a
	// zero-length file.
	if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.Get()) != bytes.size())
	{
		error = std::error_code(errno ? errno : EIO, std::generic_category());
		return false;
	}
	const bool ok = file.Commit();
	error = file.GetError();
	return ok;
}
} // namespace demomend
