#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace demomend
{
// A file written under a new temporary name of its own and renamed over the
// target only once it is complete, so that the target is never left half
// written: it holds its old contents or the whole new ones. A temporary file
// that is not committed is removed. On Linux, where the file system allows,
// the file has no name at all while it is written (O_TMPFILE) and is linked
// in under its temporary name only when it is committed, so that a process
// killed in any way leaves nothing behind.
//
// A symlink is followed: its final target is replaced, in the target's
// folder, and the link stays. A target that exists and is not a regular file
// (a device, FIFO, socket or folder), or that may not be written (no write
// permission), is refused before anything is created: see OutputRefusal. A
// replaced file keeps its permission bits.
class TemporaryFile
{
public:
	// Whether the target's folder must exist, or is made when the file is
	// committed (the temporary file then waits in the nearest folder that
	// exists on the way to it).
	enum class Folders
	{
		MustExist,
		Create,
	};

	// Creates the temporary file. An empty target, or one that names no file
	// (".", ".."), one that OutputRefusal refuses, or a folder that cannot
	// be written leaves it closed: IsOpen() is false and nothing is created.
	// The target is UTF-8 text. With `confinedTo`, a folder the target is
	// below, no link below that folder is followed: the file is not
	// committed (the error is "too many levels of symbolic links") when one
	// is found there when it is committed; callers check before creating it.
	explicit TemporaryFile(
		const std::string& target, Folders folders = Folders::MustExist, const std::filesystem::path& confinedTo = {});
	~TemporaryFile();
	TemporaryFile(const TemporaryFile&) = delete;
	TemporaryFile& operator=(const TemporaryFile&) = delete;

	bool IsOpen() const { return m_File != nullptr; }
	// The open temporary file, for writing.
	std::FILE* Get() const { return m_File; }

	// Flushes and closes the file and renames it over the target. Returns
	// false, and removes the temporary file, if any of it failed or the file
	// had a write error.
	bool Commit();

	// Whether the open file has no name yet (Linux, O_TMPFILE).
	bool IsUnnamed() const { return m_Unnamed; }

	// The system's reason why the file could not be created or committed;
	// clear when all went well, and for a refused target (OutputRefusal says
	// why).
	const std::error_code& GetError() const { return m_Error; }

private:
	std::filesystem::path m_Named; // the target as given
	std::filesystem::path m_Target; // its final target
	Folders m_Folders;
	std::filesystem::path m_ConfinedTo;
	std::filesystem::file_status m_Existing;
	// Links a file without a name in under a new temporary name in
	// m_Folder, listed as the named ones are.
	bool LinkIn();

	// The folder the file waits in.
	std::filesystem::path m_Folder;
	std::filesystem::path m_TempPath;
	std::FILE* m_File = nullptr;
	bool m_Unnamed = false;
	std::error_code m_Error;
};

// Why the path may not be replaced, or empty when it may: "is not a regular
// file" or "is not writable" (said of the path's final target).
std::string OutputRefusal(const std::string& path);

// Makes the tool's SIGINT and SIGTERM remove every temporary file that exists
// then before the process ends (with the signal's status, as without). Called
// once by main, before any other thread is started. On Windows a console
// control handler does the same for Ctrl+C, Ctrl+Break, closing the console,
// logging off and shutting down, and ends the process with the status of
// Ctrl+C (STATUS_CONTROL_C_EXIT).
void RemoveTemporaryFilesOnSignals();

// What those handlers do before the tool ends: removes every temporary file
// that has a name now (one that is open is gone once it is closed; on
// Windows a temporary file may be deleted while open), and returns how many
// that were. Their owners go on as if someone else had removed them.
size_t RemoveTemporaryFiles();

// Cuts an open file that is being written down to its first `size` bytes and
// goes on writing at its end. False if the file could not be flushed or cut.
bool TruncateOpenFile(std::FILE* file, uint64_t size);
} // namespace demomend
