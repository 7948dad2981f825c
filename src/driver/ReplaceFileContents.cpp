#include "driver/ReplaceFileContents.h"

#include "driver/Utf8Path.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace
{
	// A hidden name beside the target, built in the platform's own path
	// characters so that a target with any name gets a matching one.
	fs::path TemporaryName(const fs::path& fileName)
	{
		static std::atomic<unsigned> s_Counter{ 0 };
		static const unsigned s_Seed = std::random_device{}();
		fs::path name(".");
		name += fileName.native();
		name += ".tmp" + std::to_string(s_Seed) + "-" + std::to_string(s_Counter++);
		return name;
	}

	// Opens a file for binary writing only if it did not exist before.
	std::FILE* CreateNewFile(const fs::path& path)
	{
#if defined(_WIN32)
		// The C runtime's fopen knows no "x" mode; an exclusive open does the same.
		const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
		if (fd < 0)
			return nullptr;
		std::FILE* file = _wfdopen(fd, L"wb");
		if (!file)
			_close(fd);
		return file;
#else
		return std::fopen(path.c_str(), "wbx");
#endif
	}

	// Creates a file that did not exist before, so that nothing else is
	// overwritten on the way.
	std::FILE* CreateTemporary(const fs::path& folder, const fs::path& fileName, fs::path& tempPath)
	{
		for (int attempt = 0; attempt < 16; ++attempt)
		{
			tempPath = folder / TemporaryName(fileName);
			if (std::FILE* file = CreateNewFile(tempPath))
				return file;
			std::error_code ec;
			if (!fs::exists(tempPath, ec))
				return nullptr; // not a name clash: the folder is not writable or does not exist
		}
		return nullptr;
	}

	// Puts the finished file in the target's place in one step. A rename on
	// POSIX replaces an existing file; on Windows only a move that is told to
	// replace does, and it never replaces a folder.
	bool MoveOver(const fs::path& from, const fs::path& to)
	{
#if defined(_WIN32)
		return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
#else
		std::error_code ec;
		fs::rename(from, to, ec);
		return !ec;
#endif
	}
}

bool ReplaceFileContents(const std::string& path, std::span<const std::byte> bytes)
{
	if (path.empty())
		return false;

	const fs::path target = PathFromUtf8(path);
	const fs::path fileName = target.filename();
	if (fileName.empty() || fileName == "." || fileName == "..")
		return false;

	fs::path tempPath;
	std::FILE* file = CreateTemporary(target.parent_path(), fileName, tempPath);
	if (!file)
		return false;

	bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
	ok = std::fflush(file) == 0 && ok;
	ok = std::fclose(file) == 0 && ok;

	ok = ok && MoveOver(tempPath, target);
	if (!ok)
	{
		std::error_code ec;
		fs::remove(tempPath, ec);
	}
	return ok;
}
