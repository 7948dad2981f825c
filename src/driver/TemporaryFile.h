#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// A file written under a new temporary name in the target's folder and
// renamed over the target only once it is complete, so that the target is
// never left half written: it holds its old contents or the whole new ones.
// A temporary file that is not committed is removed.
class TemporaryFile
{
public:
	// Creates the temporary file. An empty target, or one that names no file
	// (a folder, "." or ".."), or a folder that cannot be written leaves it
	// closed: IsOpen() is false and nothing is created.
	explicit TemporaryFile(const std::string& target);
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

private:
	void Discard();

	std::filesystem::path m_Target;
	std::filesystem::path m_TempPath;
	std::FILE* m_File = nullptr;
};
