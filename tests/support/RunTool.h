#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef DEMOMEND_TOOL_PATH
#error "the tests need DEMOMEND_TOOL_PATH, the path of the built tool"
#endif

struct ToolResult
{
	int m_Status = -1; // exit status, or -1 if the tool did not exit normally
	std::string m_Out;
	std::string m_Err;
};

// Runs a program (argv[0] is its path), in `workDir` if given, and collects
// its exit status and both output streams (which are files, not terminals,
// so they hold plain text).
inline ToolResult RunProgram(std::vector<std::string> argStorage, const std::filesystem::path& workDir = {})
{
	char outName[] = "/tmp/demomend-out-XXXXXX";
	char errName[] = "/tmp/demomend-err-XXXXXX";
	const int outFd = mkstemp(outName);
	const int errFd = mkstemp(errName);
	if (outFd < 0 || errFd < 0)
		throw std::runtime_error("mkstemp failed");

	std::vector<char*> argv;
	for (std::string& a : argStorage)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	const pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("fork failed");
	if (pid == 0)
	{
		dup2(outFd, 1);
		dup2(errFd, 2);
		const int nullFd = open("/dev/null", O_RDONLY);
		dup2(nullFd, 0);
		if (!workDir.empty() && chdir(workDir.c_str()) != 0)
			_exit(127);
		execv(argv[0], argv.data());
		_exit(127);
	}
	int wstatus = 0;
	waitpid(pid, &wstatus, 0);
	close(outFd);
	close(errFd);

	auto slurp = [](const char* name) {
		std::ifstream f(name, std::ios::binary);
		std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
		std::remove(name);
		return s;
	};
	ToolResult result;
	result.m_Status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
	result.m_Out = slurp(outName);
	result.m_Err = slurp(errName);
	return result;
}

// Runs the built tool with the arguments, as RunProgram does.
inline ToolResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& workDir = {})
{
	std::vector<std::string> argv{ DEMOMEND_TOOL_PATH };
	argv.insert(argv.end(), args.begin(), args.end());
	return RunProgram(std::move(argv), workDir);
}
