#include "driver/ListFile.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>

namespace demomend
{
namespace fs = std::filesystem;

bool ListFile::Open(const fs::path& path, std::string& reason)
{
	std::error_code ec;
	const fs::file_status status = fs::status(path, ec);
	if (fs::is_directory(status))
		reason = std::make_error_code(std::errc::is_a_directory).message();
	else if (fs::exists(status) && !fs::is_regular_file(status))
		reason = "Not a regular file";
	else
	{
		errno = 0;
		m_File.open(path, std::ios::binary);
		if (m_File.is_open())
			return true;
		reason = errno ? std::error_code(errno, std::generic_category()).message()
					   : ec ? ec.message() : std::string();
	}
	return false;
}

bool ListFile::Next(ListLine& line)
{
	line.m_Number = ++m_Number;
	line.m_Text.clear();
	line.m_Problem.clear();
	size_t length = 0; // of the whole line, of which m_Text holds at most MaxLineBytes + 1
	bool nul = false;
	bool any = false;
	char chunk[4096];
	for (;;)
	{
		m_File.getline(chunk, sizeof chunk);
		const size_t got = static_cast<size_t>(m_File.gcount());
		// Whether the line end was read: only then did the stream neither
		// fail nor meet the end of the file.
		const bool ended = !m_File.fail() && !m_File.eof();
		const size_t chars = ended ? got - 1 : got;
		any = any || got > 0;
		length += chars;
		nul = nul || std::memchr(chunk, '\0', chars) != nullptr;
		line.m_Text.append(chunk, std::min(chars, MaxLineBytes + 1 - std::min(line.m_Text.size(), MaxLineBytes + 1)));
		// A full chunk and no line end yet: the line goes on.
		if (!ended && m_File.fail() && !m_File.eof() && !m_File.bad() && chars == sizeof chunk - 1)
		{
			m_File.clear();
			continue;
		}
		break;
	}
	if (!any)
		return false;
	if (m_File.fail() && !m_File.bad())
		m_File.clear(m_File.rdstate() & ~std::ios::failbit); // an end of the file after the last line
	// Lists written on systems that end lines with CR LF.
	if (length == line.m_Text.size() && !line.m_Text.empty() && line.m_Text.back() == '\r')
	{
		line.m_Text.pop_back();
		--length;
	}
	if (length > MaxLineBytes)
		line.m_Problem = "List line " + std::to_string(line.m_Number) + " is longer than " +
			std::to_string(MaxLineBytes) + " bytes; it is not taken";
	else if (nul)
		line.m_Problem = "List line " + std::to_string(line.m_Number) + " holds a NUL byte; it is not taken";
	return true;
}
} // namespace demomend
