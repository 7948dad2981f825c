#include "driver/ReplaceFileContents.h"

#include "driver/Utf8Path.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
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
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace
{
	// Links followed at most, as the system's own limit of path resolution.
	constexpr int MaxLinks = 40;

	// Short, so that the longest legal file name still has a temporary name
	// beside it: "." plus two hexadecimal numbers.
	std::string TemporaryName()
	{
		static std::atomic<unsigned> s_Counter{ 0 };
		static const unsigned s_Seed = std::random_device{}();
		char name[32];
		std::snprintf(name, sizeof(name), ".dm%08x-%x", s_Seed, s_Counter++);
		return name;
	}

	// Opens a file for binary writing only if it did not exist before.
	std::FILE* CreateNewFile(const fs::path& path)
	{
#ifdef _WIN32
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

	// Puts the finished file in the target's place in one step. A rename on
	// POSIX replaces an existing file; on Windows only a move that is told to
	// replace does, and it never replaces a folder.
	bool MoveOver(const fs::path& from, const fs::path& to, std::error_code& ec)
	{
#ifdef _WIN32
		if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
		{
			ec.clear();
			return true;
		}
		ec.assign(static_cast<int>(::GetLastError()), std::system_category());
		return false;
#else
		fs::rename(from, to, ec);
		return !ec;
#endif
	}

	// Creates a file that did not exist before, so that nothing else is
	// overwritten on the way.
	std::FILE* CreateTemporary(const fs::path& folder, fs::path& tempPath)
	{
		for (int attempt = 0; attempt < 16; ++attempt)
		{
			tempPath = folder / TemporaryName();
			if (std::FILE* file = CreateNewFile(tempPath))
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

	// The path a chain of symlinks ends in (the path itself when it is no
	// link); empty when the chain is too long or cannot be read.
	fs::path FinalTarget(const fs::path& path)
	{
		fs::path current = path;
		for (int links = 0; links <= MaxLinks; ++links)
		{
			std::error_code ec;
			if (!fs::is_symlink(fs::symlink_status(current, ec)))
				return current;
			const fs::path next = fs::read_symlink(current, ec);
			if (ec)
				return {};
			current = next.is_absolute() ? next : current.parent_path() / next;
		}
		return {};
	}

	bool MayWrite(const fs::path& path, fs::perms perms)
	{
		// Root may write anything, but a file without any write permission
		// is not meant to be replaced by anybody.
		if ((perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none)
			return false;
#ifdef _WIN32
		return _waccess(path.c_str(), 2) == 0;
#else
		return access(path.c_str(), W_OK) == 0;
#endif
	}
}

std::string OutputRefusal(const std::string& path)
{
	if (path.empty())
		return {};
	const fs::path target = FinalTarget(PathFromUtf8(path));
	if (target.empty())
		return "is a chain of symbolic links that does not end";
	std::error_code ec;
	const fs::file_status status = fs::symlink_status(target, ec);
	if (!fs::exists(status))
		return {};
	if (!fs::is_regular_file(status))
		return "is not a regular file";
	if (!MayWrite(target, status.permissions()))
		return "is not writable";
	return {};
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
	const fs::path fileName = PathFromUtf8(path).filename();
	if (fileName.empty() || fileName == "." || fileName == "..")
	{
		error = std::make_error_code(std::errc::is_a_directory);
		return false;
	}
	if (!OutputRefusal(path).empty())
		return false;

	const fs::path target = FinalTarget(PathFromUtf8(path));
	std::error_code ec;
	const fs::file_status existing = fs::symlink_status(target, ec);

	fs::path tempPath;
	errno = 0;
	std::FILE* file = CreateTemporary(target.parent_path(), tempPath);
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

	if (ok && fs::is_regular_file(existing))
	{
		fs::permissions(tempPath, existing.permissions(), ec);
		ok = !ec;
		if (ec)
			error = ec;
	}
	if (ok && !MoveOver(tempPath, target, ec))
	{
		ok = false;
		error = ec;
	}
	if (!ok)
		fs::remove(tempPath, ec);
	return ok;
}
