#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef DEMOMEND_TOOL_PATH
#error "the tests need DEMOMEND_TOOL_PATH, the path of the built tool"
#endif

struct ToolResult
{
	int m_Status = -1; // exit status, or -1 if the tool did not exit normally
	std::string m_Out;
	std::string m_Err;
	// The most memory the process held at once, in KiB (POSIX only; -1
	// where it is not known).
	long m_MaxRssKiB = -1;
};

// The argument vector execv takes: a pointer to each string, then nullptr.
// The strings must outlive it.
inline std::vector<char*> ExecArgv(std::vector<std::string>& args)
{
	std::vector<char*> argv;
	argv.reserve(args.size() + 1);
	for (std::string& a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	return argv;
}

namespace detail
{
	inline std::string SlurpAndRemove(const std::filesystem::path& path)
	{
		std::string s;
		{
			std::ifstream f(path, std::ios::binary);
			s.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
		}
		std::error_code ec;
		std::filesystem::remove(path, ec);
		return s;
	}

#if !defined(_WIN32)
	// Starts the program (argStorage[0] is its path) with standard output
	// and error on these descriptors and standard input from /dev/null, in
	// `workDir` if given; the child closes the others named. Returns its id.
	inline pid_t StartProgram(std::vector<std::string>& argStorage, int outFd, int errFd,
		const std::filesystem::path& workDir, std::initializer_list<int> closedInChild = {})
	{
		std::vector<char*> argv = ExecArgv(argStorage);
		const pid_t pid = fork();
		if (pid < 0)
			throw std::runtime_error("fork failed");
		if (pid == 0)
		{
			dup2(outFd, 1);
			dup2(errFd, 2);
			for (const int fd : closedInChild)
				close(fd);
			const int nullFd = open("/dev/null", O_RDONLY);
			dup2(nullFd, 0);
			if (!workDir.empty() && chdir(workDir.c_str()) != 0)
				_exit(127);
			execv(argv[0], argv.data());
			_exit(127);
		}
		return pid;
	}

	// Waits for a program StartProgram started: its exit status, or -1 if it
	// did not exit normally; the most memory it held in KiB if asked.
	inline int WaitForProgram(pid_t pid, long* maxRssKiB = nullptr)
	{
		int wstatus = 0;
		struct rusage usage = {};
		wait4(pid, &wstatus, 0, &usage);
		if (maxRssKiB)
			*maxRssKiB = usage.ru_maxrss;
		return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
	}
#endif

#if defined(_WIN32)
	inline std::wstring Widen(const std::string& utf8)
	{
		if (utf8.empty())
			return std::wstring();
		const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
		std::wstring wide(static_cast<size_t>(n), L'\0');
		MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
		return wide;
	}

	// One argument as the C runtime's command-line parser reads it back:
	// quoted, with backslashes doubled only where they precede a quote.
	inline void AppendQuoted(std::wstring& line, const std::wstring& arg)
	{
		line.push_back(L'"');
		size_t backslashes = 0;
		for (wchar_t c : arg)
		{
			if (c == L'\\')
			{
				++backslashes;
				continue;
			}
			line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
			backslashes = 0;
			line.push_back(c);
		}
		line.append(backslashes * 2, L'\\');
		line.push_back(L'"');
	}

	inline HANDLE CreateInheritable(const std::filesystem::path& path, DWORD access, DWORD disposition)
	{
		SECURITY_ATTRIBUTES sa{};
		sa.nLength = sizeof(sa);
		sa.bInheritHandle = TRUE;
		return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
			disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
	}
#endif
}

// Runs a program (argv[0] is its path; every argument is UTF-8), in `workDir`
// if given, and collects its exit status and both output streams (which are
// files, not terminals or consoles, so they hold plain text).
inline ToolResult RunProgram(std::vector<std::string> argStorage, const std::filesystem::path& workDir = {})
{
	static std::atomic<unsigned> s_Counter{ 0 };
	const std::string stem = "demomend-run-" + std::to_string(std::random_device{}()) + "-" +
		std::to_string(s_Counter++);
	const std::filesystem::path outName = std::filesystem::temp_directory_path() / (stem + ".out");
	const std::filesystem::path errName = std::filesystem::temp_directory_path() / (stem + ".err");

	ToolResult result;
#if defined(_WIN32)
	std::wstring commandLine;
	for (const std::string& a : argStorage)
	{
		if (!commandLine.empty())
			commandLine.push_back(L' ');
		detail::AppendQuoted(commandLine, detail::Widen(a));
	}

	const HANDLE out = detail::CreateInheritable(outName, GENERIC_WRITE, CREATE_NEW);
	const HANDLE err = detail::CreateInheritable(errName, GENERIC_WRITE, CREATE_NEW);
	const HANDLE in = detail::CreateInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
	if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE)
		throw std::runtime_error("cannot create the output files of a program run");

	STARTUPINFOW startup{};
	startup.cb = sizeof(startup);
	startup.dwFlags = STARTF_USESTDHANDLES;
	startup.hStdInput = in;
	startup.hStdOutput = out;
	startup.hStdError = err;
	PROCESS_INFORMATION process{};
	const std::wstring application = detail::Widen(argStorage.at(0));
	const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
		workDir.empty() ? nullptr : workDir.c_str(), &startup, &process);
	CloseHandle(out);
	CloseHandle(err);
	CloseHandle(in);
	if (!started)
		throw std::runtime_error("cannot start " + argStorage.at(0));
	WaitForSingleObject(process.hProcess, INFINITE);
	DWORD code = 0;
	if (GetExitCodeProcess(process.hProcess, &code))
		result.m_Status = static_cast<int>(code);
	CloseHandle(process.hThread);
	CloseHandle(process.hProcess);
#else
	const int outFd = open(outName.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
	const int errFd = open(errName.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
	if (outFd < 0 || errFd < 0)
		throw std::runtime_error("cannot create the output files of a program run");
	const pid_t pid = detail::StartProgram(argStorage, outFd, errFd, workDir);
	result.m_Status = detail::WaitForProgram(pid, &result.m_MaxRssKiB);
	close(outFd);
	close(errFd);
#endif
	result.m_Out = detail::SlurpAndRemove(outName);
	result.m_Err = detail::SlurpAndRemove(errName);
	return result;
}

// Runs the built tool with the arguments, as RunProgram does.
inline ToolResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& workDir = {})
{
	std::vector<std::string> argv{ DEMOMEND_TOOL_PATH };
	argv.insert(argv.end(), args.begin(), args.end());
	return RunProgram(std::move(argv), workDir);
}

namespace detail
{
	// Reads a pipe to its end on a thread of its own, so that a program
	// that fills one pipe while the other is read cannot stall.
	class PipeReader
	{
	public:
#if defined(_WIN32)
		explicit PipeReader(HANDLE pipe)
			: m_Thread([this, pipe] {
				  char buffer[4096];
				  DWORD got = 0;
				  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
					  m_Text.append(buffer, got);
				  CloseHandle(pipe);
			  })
		{
		}
#else
		explicit PipeReader(int pipe)
			: m_Thread([this, pipe] {
				  char buffer[4096];
				  ssize_t got = 0;
				  while ((got = read(pipe, buffer, sizeof buffer)) > 0)
					  m_Text.append(buffer, static_cast<size_t>(got));
				  close(pipe);
			  })
		{
		}
#endif
		std::string Finish()
		{
			m_Thread.join();
			return std::move(m_Text);
		}

	private:
		std::string m_Text;
		std::thread m_Thread;
	};
}

// Runs the built tool as RunTool does, but with both output streams going
// into pipes, as when a script reads them.
inline ToolResult RunToolThroughPipes(const std::vector<std::string>& args)
{
	std::vector<std::string> argStorage{ DEMOMEND_TOOL_PATH };
	argStorage.insert(argStorage.end(), args.begin(), args.end());
	ToolResult result;
#if defined(_WIN32)
	SECURITY_ATTRIBUTES sa{};
	sa.nLength = sizeof(sa);
	sa.bInheritHandle = TRUE;
	HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
	if (!CreatePipe(&outRead, &outWrite, &sa, 0) || !CreatePipe(&errRead, &errWrite, &sa, 0))
		throw std::runtime_error("CreatePipe failed");
	SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
	SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
	const HANDLE in = detail::CreateInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);

	std::wstring commandLine;
	for (const std::string& a : argStorage)
	{
		if (!commandLine.empty())
			commandLine.push_back(L' ');
		detail::AppendQuoted(commandLine, detail::Widen(a));
	}
	STARTUPINFOW startup{};
	startup.cb = sizeof(startup);
	startup.dwFlags = STARTF_USESTDHANDLES;
	startup.hStdInput = in;
	startup.hStdOutput = outWrite;
	startup.hStdError = errWrite;
	PROCESS_INFORMATION process{};
	const std::wstring application = detail::Widen(argStorage[0]);
	const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
		nullptr, &startup, &process);
	CloseHandle(outWrite);
	CloseHandle(errWrite);
	CloseHandle(in);
	detail::PipeReader out(outRead);
	detail::PipeReader err(errRead);
	if (started)
	{
		WaitForSingleObject(process.hProcess, INFINITE);
		DWORD code = 0;
		if (GetExitCodeProcess(process.hProcess, &code))
			result.m_Status = static_cast<int>(code);
		CloseHandle(process.hThread);
		CloseHandle(process.hProcess);
	}
	result.m_Out = out.Finish();
	result.m_Err = err.Finish();
	if (!started)
		throw std::runtime_error("cannot start " + argStorage[0]);
#else
	int outPipe[2];
	int errPipe[2];
	if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
		throw std::runtime_error("pipe failed");
	const pid_t pid = detail::StartProgram(argStorage, outPipe[1], errPipe[1], {}, { outPipe[0], errPipe[0] });
	close(outPipe[1]);
	close(errPipe[1]);
	detail::PipeReader out(outPipe[0]);
	detail::PipeReader err(errPipe[0]);
	result.m_Out = out.Finish();
	result.m_Err = err.Finish();
	result.m_Status = detail::WaitForProgram(pid);
#endif
	return result;
}

#if !defined(_WIN32)
// Runs the built tool with standard error on a pseudo-terminal and standard
// output in a file; returns what the terminal received and the output. A
// terminal of `columns` columns, or one that tells no size; in `workDir` if
// given.
inline std::pair<std::string, std::string> RunToolOnTerminal(
	std::vector<std::string> args, unsigned short columns = 0, const std::filesystem::path& workDir = {})
{
	args.insert(args.begin(), DEMOMEND_TOOL_PATH);
	char outName[] = "/tmp/demomend-pty-out-XXXXXX";
	const int outFd = mkstemp(outName);
	int master = -1, slave = -1;
	// Raw: the bytes arrive as the tool wrote them, line feeds untranslated.
	termios raw{};
	cfmakeraw(&raw);
	winsize size{};
	size.ws_col = columns;
	size.ws_row = 24;
	if (outFd < 0 || openpty(&master, &slave, nullptr, &raw, columns ? &size : nullptr) != 0)
		throw std::runtime_error("openpty failed");
	const pid_t pid = detail::StartProgram(args, outFd, slave, workDir, { master });
	close(slave);
	std::string terminal;
	char buffer[4096];
	for (;;)
	{
		const ssize_t got = read(master, buffer, sizeof buffer);
		if (got <= 0)
			break; // EIO once the child closed its side
		terminal.append(buffer, size_t(got));
	}
	detail::WaitForProgram(pid);
	close(master);
	close(outFd);
	std::string out = detail::SlurpAndRemove(outName);
	return { terminal, out };
}
#endif

// The demo paths the tool's output says it loaded, in order.
inline std::vector<std::string> LoadedDemos(const std::string& out)
{
	std::vector<std::string> paths;
	std::istringstream in(out);
	for (std::string line; std::getline(in, line);)
		if (line.starts_with("Loading ") && line.ends_with("...") && !line.ends_with(" bytes into RAM..."))
			paths.push_back(line.substr(8, line.size() - 11));
	return paths;
}
