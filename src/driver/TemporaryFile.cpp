#include "driver/TemporaryFile.h"

#include <atomic>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
	std::string TemporaryName(const fs::path& fileName)
	{
		static std::atomic<unsigned> s_Counter{ 0 };
		static const unsigned s_Seed = std::random_device{}();
		std::string name = ".";
		name.append(fileName.string()).append(".tmp").append(std::to_string(s_Seed));
		name.append("-").append(std::to_string(s_Counter++));
		return name;
	}
}

TemporaryFile::TemporaryFile(const std::string& target)
{
	if (target.empty())
		return;
	m_Target = target;
	const fs::path fileName = m_Target.filename();
	if (fileName.empty() || fileName == "." || fileName == "..")
		return;

	// A name that did not exist before, so that nothing else is overwritten
	// on the way.
	for (int attempt = 0; attempt < 16; ++attempt)
	{
		m_TempPath = m_Target.parent_path() / TemporaryName(fileName);
		m_File = std::fopen(m_TempPath.string().c_str(), "wbx");
		if (m_File)
			return;
		std::error_code ec;
		if (!fs::exists(m_TempPath, ec))
			return; // not a name clash: the folder is not writable or does not exist
	}
}

TemporaryFile::~TemporaryFile()
{
	Discard();
}

void TemporaryFile::Discard()
{
	if (!m_File)
		return;
	std::fclose(m_File);
	m_File = nullptr;
	std::error_code ec;
	fs::remove(m_TempPath, ec);
}

bool TemporaryFile::Commit()
{
	if (!m_File)
		return false;
	bool ok = std::fflush(m_File) == 0 && !std::ferror(m_File);
	ok = std::fclose(m_File) == 0 && ok;
	m_File = nullptr;

	std::error_code ec;
	if (ok)
	{
		fs::rename(m_TempPath, m_Target, ec);
		ok = !ec;
	}
	if (!ok)
		fs::remove(m_TempPath, ec);
	return ok;
}
