#include "driver/TemporaryFile.h"

#include "driver/BatchPaths.h"
#include "driver/Utf8Path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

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
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace demomend
{
namespace fs = std::filesystem;

namespace
{
	// The temporary files that exist now, for the removal on a signal. A
	// file is created and listed under the one lock, so that none exists
	// unlisted, and the signal's handler holds it while it removes them.
	std::mutex& LiveMutex()
	{
		static std::mutex s_Mutex;
		return s_Mutex;
	}

	std::vector<fs::path>& LiveFiles()
	{
		static std::vector<fs::path> s_Files;
		return s_Files;
	}

	void Unlist(const fs::path& path)
	{
		std::lock_guard lock(LiveMutex());
		std::vector<fs::path>& files = LiveFiles();
		if (const auto it = std::find(files.begin(), files.end(), path); it != files.end())
			files.erase(it);
	}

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

	// Opens a file for binary writing only if it did not exist before.
	std::FILE* CreateNewFile(const fs::path& path)
	{
#ifdef _WIN32
		// The C runtime's fopen knows no "x" mode; an exclusive creation does
		// the same. The file may be deleted while it is open, so that the
		// console's control handler can remove it.
		const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE,
			FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
		if (handle == INVALID_HANDLE_VALUE)
		{
			// The reason as the C runtime's errno, as _wopen would give it.
			const DWORD error = ::GetLastError();
			errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
				: error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
				: error == ERROR_ACCESS_DENIED ? EACCES
				: error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC
				: EIO;
			return nullptr;
		}
		const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
		if (fd < 0)
		{
			::CloseHandle(handle);
			return nullptr;
		}
		std::FILE* file = _wfdopen(fd, L"wb");
		if (!file)
			_close(fd);
		return file;
#else
		return std::fopen(path.c_str(), "wbx");
#endif
	}

#ifdef __linux__
	// The name through which an open file is linked in.
	std::string ProcFdPath(int fd)
	{
		return "/proc/self/fd/" + std::to_string(fd);
	}

	// A file without a name in `folder`, which nothing outlives: not even a
	// kill that no handler sees leaves it behind. Null where the file system
	// cannot make one, or /proc, through which it is linked in at the end,
	// is not there (the file then gets a name from the start).
	std::FILE* CreateUnnamedFile(const fs::path& folder)
	{
		const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
		if (fd < 0)
			return nullptr;
		struct stat linked
		{
		};
		std::FILE* file = ::stat(ProcFdPath(fd).c_str(), &linked) == 0 ? ::fdopen(fd, "wb") : nullptr;
		if (!file)
			::close(fd);
		return file;
	}
#endif

	// Removes the listed files, the lock held; they are gone once closed
	// where they are open.
	void RemoveListed()
	{
		for (const fs::path& path : LiveFiles())
		{
#ifdef _WIN32
			(void)::DeleteFileW(path.c_str());
#else
			(void)::unlink(path.c_str());
#endif
		}
	}

#ifdef _WIN32
	// Ctrl+C, Ctrl+Break, the console closed, the user logging off or the
	// system shutting down: each ends the tool. The handler runs on a thread
	// of its own, which may take the lock; held to the end, so that no file
	// is made after the removal, it ends the process as Ctrl+C would.
	BOOL WINAPI OnConsoleControl(DWORD)
	{
		LiveMutex().lock();
		RemoveListed();
		::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
		return TRUE;
	}
#endif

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

TemporaryFile::TemporaryFile(const std::string& target, Folders folders, const fs::path& confinedTo)
	: m_Folders(folders), m_ConfinedTo(confinedTo)
{
	if (target.empty())
	{
		m_Error = std::make_error_code(std::errc::no_such_file_or_directory);
		return;
	}
	const fs::path fileName = PathFromUtf8(target).filename();
	if (fileName.empty() || fileName == "." || fileName == "..")
	{
		m_Error = std::make_error_code(std::errc::is_a_directory);
		return;
	}
	if (!OutputRefusal(target).empty())
		return;

	m_Named = PathFromUtf8(target);
	m_Target = FinalTarget(m_Named);
	std::error_code ec;
	m_Existing = fs::symlink_status(m_Target, ec);

	fs::path folder = m_Target.parent_path();
	if (m_Folders == Folders::Create)
	{
		while (!folder.empty() && !fs::is_directory(folder, ec) && folder != folder.parent_path())
			folder = folder.parent_path();
	}

	m_Folder = folder;
#ifdef __linux__
	m_File = CreateUnnamedFile(folder);
	if (m_File)
	{
		m_Unnamed = true;
		return;
	}
#endif
	// A name that did not exist before, so that nothing else is overwritten
	// on the way.
	for (int attempt = 0; attempt < 16; ++attempt)
	{
		m_TempPath = folder / TemporaryName();
		errno = 0;
		std::unique_lock lock(LiveMutex());
		m_File = CreateNewFile(m_TempPath);
		if (m_File)
		{
			LiveFiles().push_back(m_TempPath);
			return;
		}
		const int error = errno;
		lock.unlock();
		if (!fs::exists(m_TempPath, ec))
		{
			// Not a name clash: the folder is not writable or does not exist.
			m_Error = error ? std::error_code(error, std::generic_category())
							: std::make_error_code(std::errc::io_error);
			return;
		}
	}
	m_Error = std::make_error_code(std::errc::file_exists);
}

TemporaryFile::~TemporaryFile()
{
	if (!m_File)
		return;
	std::fclose(m_File);
	if (m_Unnamed)
		return;
	std::error_code ec;
	fs::remove(m_TempPath, ec);
	Unlist(m_TempPath);
}

bool TemporaryFile::LinkIn()
{
#ifdef __linux__
	for (int attempt = 0; attempt < 16; ++attempt)
	{
		const fs::path path = m_Folder / TemporaryName();
		std::lock_guard lock(LiveMutex());
		if (::linkat(AT_FDCWD, ProcFdPath(fileno(m_File)).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
		{
			// Listed until it is renamed, as a named file is.
			m_TempPath = path;
			LiveFiles().push_back(path);
			return true;
		}
		if (errno != EEXIST)
			break;
	}
	m_Error = std::error_code(errno ? errno : EIO, std::generic_category());
#endif
	return false;
}

bool TemporaryFile::Commit()
{
	if (!m_File)
		return false;
	// The first failure gives the reason.
	auto keepFirst = [this](bool ok) {
		if (!ok && !m_Error)
			m_Error = std::error_code(errno ? errno : EIO, std::generic_category());
		return ok;
	};
	errno = 0;
	bool ok = keepFirst(std::fflush(m_File) == 0 && !std::ferror(m_File));
	// A file without a name stays open until it is linked in.
	auto close = [&] {
		ok = keepFirst(std::fclose(m_File) == 0) && ok;
		m_File = nullptr;
	};
	if (!m_Unnamed)
		close();

	// No link below the folder the file is confined to, one made while the
	// file was written among them: the folders are made only through none.
	auto confined = [this](bool good) {
		if (good && !m_ConfinedTo.empty() && !FirstLinkBelow(m_ConfinedTo, m_Named).empty())
		{
			m_Error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
			return false;
		}
		return good;
	};
	ok = confined(ok);
	std::error_code ec;
	if (ok && m_Folders == Folders::Create && !m_Target.parent_path().empty())
	{
		fs::create_directories(m_Target.parent_path(), ec);
		ok = !ec;
		if (ec)
			m_Error = ec;
	}
	ok = confined(ok);
	if (ok && fs::is_regular_file(m_Existing))
	{
#ifndef _WIN32
		if (m_Unnamed)
		{
			ok = keepFirst(::fchmod(fileno(m_File), static_cast<mode_t>(m_Existing.permissions())) == 0);
		}
		else
#endif
		{
			fs::permissions(m_TempPath, m_Existing.permissions(), ec);
			ok = !ec;
			if (ec)
				m_Error = ec;
		}
	}
	if (m_Unnamed)
	{
		ok = ok && LinkIn();
		close();
	}
	if (ok && !MoveOver(m_TempPath, m_Target, ec))
	{
		ok = false;
		m_Error = ec;
	}
	if (!ok && !m_TempPath.empty())
		fs::remove(m_TempPath, ec);
	Unlist(m_TempPath);
	return ok;
}

size_t RemoveTemporaryFiles()
{
	std::lock_guard lock(LiveMutex());
	RemoveListed();
	return LiveFiles().size();
}

void RemoveTemporaryFilesOnSignals()
{
#ifdef _WIN32
	::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
	// The signals go to one thread of their own, which waits for them: it
	// may take the lock that a handler could not. Every thread made after
	// this one inherits the mask. A signal ignored when the tool started (a
	// job started in the background) stays ignored.
	sigset_t signals;
	sigemptyset(&signals);
	for (const int signal : { SIGINT, SIGTERM })
	{
		struct sigaction action
		{
		};
		if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
			sigaddset(&signals, signal);
	}
	if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
		return;
	std::thread([signals] {
		int signal = 0;
		while (sigwait(&signals, &signal) != 0)
		{
		}
		// Held to the end: no file is made after its removal.
		LiveMutex().lock();
		RemoveListed();
		// Ends as the signal would have ended it, with its status.
		std::signal(signal, SIG_DFL);
		sigset_t only;
		sigemptyset(&only);
		sigaddset(&only, signal);
		::raise(signal);
		pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
		std::_Exit(128 + signal);
	}).detach();
#endif
}

bool TruncateOpenFile(std::FILE* file, uint64_t size)
{
	if (std::fflush(file) != 0)
		return false;
#ifdef _WIN32
	if (_chsize_s(_fileno(file), static_cast<__int64>(size)) != 0)
		return false;
#else
	if (ftruncate(fileno(file), static_cast<off_t>(size)) != 0)
		return false;
#endif
	return std::fseek(file, 0, SEEK_END) == 0;
}
} // namespace demomend
