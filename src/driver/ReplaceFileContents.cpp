#include "driver/ReplaceFileContents.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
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

	// Creates a file that did not exist before, so that nothing else is
	// overwritten on the way.
	std::FILE* CreateTemporary(const fs::path& folder, const fs::path& fileName, fs::path& tempPath)
	{
		for (int attempt = 0; attempt < 16; ++attempt)
		{
			tempPath = folder / TemporaryName(fileName);
			if (std::FILE* file = std::fopen(tempPath.string().c_str(), "wbx"))
				return file;
			const int error = errno;
			std::error_code ec;
			if (!fs::exists(tempPath, ec))
			{
				errno = error; // the caller's reason
				return nullptr; // not a name clash: the folder is not writable or does not exist
			}
		}
		return nullptr;
	}
}

bool ReplaceFileContents(const std::string& path, std::span<const std::byte> bytes)
{
	std::error_code error;
	return ReplaceFileContents(path, bytes, error);
}

bool ReplaceFileContents(const std::string& path, std::span<const std::byte> bytes, std::error_code& error)
{
	error.clear();
	if (path.empty())
	{
		error = std::make_error_code(std::errc::no_such_file_or_directory);
		return false;
	}

	const fs::path target(path);
	const fs::path fileName = target.filename();
	if (fileName.empty() || fileName == "." || fileName == "..")
	{
		error = std::make_error_code(std::errc::is_a_directory);
		return false;
	}

	fs::path tempPath;
	errno = 0;
	std::FILE* file = CreateTemporary(target.parent_path(), fileName, tempPath);
	if (!file)
	{
		error = errno ? std::error_code(errno, std::generic_category())
					  : std::make_error_code(std::errc::file_exists);
		return false;
	}

	auto keepFirst = [&error](bool ok) {
		if (!ok && !error)
			error = std::error_code(errno ? errno : EIO, std::generic_category());
		return ok;
	};
	errno = 0;
	bool ok = keepFirst(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
	ok = keepFirst(std::fflush(file) == 0) && ok;
	ok = keepFirst(std::fclose(file) == 0) && ok;

	std::error_code ec;
	if (ok)
	{
		fs::rename(tempPath, target, ec);
		ok = !ec;
		if (ec)
			error = ec;
	}
	if (!ok)
		fs::remove(tempPath, ec);
	return ok;
}
