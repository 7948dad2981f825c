#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace demomend
{
// One line of a list file: its number, counted from 1, and its text without
// the line end (LF or CR LF); or, in m_Problem, why it is not taken as a
// demo's path.
struct ListLine
{
	size_t m_Number = 0;
	std::string m_Text;    // cut to ListFile::MaxLineBytes (and one more) for a line that is longer
	std::string m_Problem; // empty for a line that names a demo
};

// Reads a list file line by line. Only a regular file (or a link to one) is
// opened: a FIFO would block until a writer comes and a device such as
// /dev/zero never ends. A line longer than MaxLineBytes, or one that holds a
// NUL byte (which would cut the path that the system sees short of the one
// named), is read to its end but not taken.
class ListFile
{
public:
	// Far above any path a file system takes, even in UTF-8 on Windows.
	static constexpr size_t MaxLineBytes = 65536;

	// Opens the list. Returns false with the system's reason when it cannot
	// be opened or is no regular file.
	bool Open(const std::filesystem::path& path, std::string& reason);

	// The next line; false after the last (a final line break starts no
	// further line).
	bool Next(ListLine& line);

	// Whether reading the file failed (an I/O error), as opposed to ending.
	bool Failed() const { return m_File.bad(); }

private:
	std::ifstream m_File;
	size_t m_Number = 0;
};
} // namespace demomend
