// The tool with standard streams that fail: full, closed, or a pipe whose
// reader went away. Printing stops, the work goes on: the demo is repaired
// and written, and no signal or abort ends the process.

#ifndef _WIN32

#include "DemoBuilder.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace demomend;

namespace fs = std::filesystem;

namespace
{
	enum class Sink
	{
		File,   // a file the test reads
		Full,   // /dev/full
		Closed, // no descriptor at all
		Gone,   // a pipe whose reading end is closed
	};

	struct Outcome
	{
		int m_Status = -1; // -1: ended by a signal
		std::string m_Out, m_Err;
	};

	int Open(Sink sink, const char* fileName)
	{
		if (sink == Sink::Full)
			return open("/dev/full", O_WRONLY);
		if (sink == Sink::Gone)
		{
			int fds[2];
			if (pipe(fds) != 0)
				return -1;
			close(fds[0]);
			return fds[1];
		}
		return open(fileName, O_WRONLY | O_CREAT | O_TRUNC, 0600);
	}

	std::string Slurp(const fs::path& path)
	{
		std::ifstream f(path, std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
	}

	Outcome RunWith(const TempDir& dir, std::vector<std::string> args, Sink out, Sink err)
	{
		const fs::path outFile = dir / "stdout.txt", errFile = dir / "stderr.txt";
		args.insert(args.begin(), DEMOMEND_TOOL_PATH);
		std::vector<char*> argv = ExecArgv(args);

		const pid_t pid = fork();
		if (pid == 0)
		{
			const int outFd = out == Sink::Closed ? -1 : Open(out, outFile.c_str());
			const int errFd = err == Sink::Closed ? -1 : Open(err, errFile.c_str());
			for (auto [fd, target] : { std::pair{ outFd, 1 }, std::pair{ errFd, 2 } })
			{
				if (fd >= 0)
					dup2(fd, target);
				else
					close(target);
			}
			execv(argv[0], argv.data());
			_exit(127);
		}
		int wstatus = 0;
		waitpid(pid, &wstatus, 0);
		Outcome run;
		run.m_Status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
		run.m_Out = Slurp(outFile);
		run.m_Err = Slurp(errFile);
		fs::remove(outFile);
		fs::remove(errFile);
		return run;
	}
}

TEST(FailingConsole, PrintingStopsTheWorkGoesOn)
{
	TempDir dir;
	const fs::path input = dir / "in.dem", reference = dir / "reference.dem";
	ASSERT_EQ(RunProgram({ DEMOMEND_SAMPLE_PATH, input.string() }).m_Status, 0);
	ASSERT_EQ(RunTool({ "-i", input.string(), "-o", reference.string() }).m_Status, 0);
	const std::vector<std::byte> repaired = ReadFileBytes(reference);
	DemoBuilder().Header().TypeByte(0).WriteFile(dir / "broken.dem");

	struct Case
	{
		const char* name;
		std::vector<std::string> args;
		Sink out, err;
		int status;
		bool writes;
		std::string err_text; // all of standard error, when it is a file
	};
	const std::string output = (dir / "out.dem").string();
	const std::vector<std::string> repair{ "-i", input.string(), "-o", output };
	const std::vector<std::string> broken{ "-i", (dir / "broken.dem").string(), "-o", output };
	const Case cases[] = {
		{ "standard output full", repair, Sink::Full, Sink::File, 1, true,
			"Failed to write to standard output: No space left on device\n" },
		{ "standard output closed", repair, Sink::Closed, Sink::File, 0, true, "" },
		{ "standard output's reader gone", repair, Sink::Gone, Sink::File, 0, true, "" },
		{ "both full", repair, Sink::Full, Sink::Full, 1, true, "" },
		{ "both closed", repair, Sink::Closed, Sink::Closed, 0, true, "" },
		{ "standard error full, option error", { "-x" }, Sink::File, Sink::Full, 1, false, "" },
		{ "standard error closed, malformed demo", broken, Sink::File, Sink::Closed, 2, false, "" },
		{ "standard output full, malformed demo", broken, Sink::Full, Sink::File, 2, false,
			"In " + (dir / "broken.dem").string() +
				", while reading command 0 (dem_invalid) at byte 1072:\nnot implemented\nFailed to write to standard "
				"output: No space left on device\n" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		fs::remove(output);
		const Outcome run = RunWith(dir, c.args, c.out, c.err);
		EXPECT_EQ(run.m_Status, c.status) << run.m_Out << run.m_Err;
		if (c.err == Sink::File)
		{
			EXPECT_EQ(run.m_Err, c.err_text);
		}
		EXPECT_EQ(fs::exists(output), c.writes);
		if (c.writes && fs::exists(output))
		{
			EXPECT_EQ(ReadFileBytes(output), repaired);
		}
	}
}

// A standard output closed at the start never lands on a file the tool
// opens later: the demo written is exactly the repair.
TEST(FailingConsole, AClosedStandardOutputDoesNotReachTheOutputFile)
{
	TempDir dir;
	const fs::path input = dir / "in.dem";
	ASSERT_EQ(RunProgram({ DEMOMEND_SAMPLE_PATH, input.string() }).m_Status, 0);
	const Outcome closed = RunWith(dir, { "-i", input.string(), "-o", (dir / "a.dem").string() }, Sink::Closed,
		Sink::Closed);
	ASSERT_EQ(closed.m_Status, 0);
	ASSERT_EQ(RunTool({ "-i", input.string(), "-o", (dir / "b.dem").string() }).m_Status, 0);
	EXPECT_EQ(ReadFileBytes(dir / "a.dem"), ReadFileBytes(dir / "b.dem"));
}

#endif
