// A run ended by SIGINT or SIGTERM leaves no temporary file behind.

#if !defined(_WIN32)

#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <signal.h>

namespace fs = std::filesystem;

namespace
{
	// A demo whose -P demo trace is far more than a pipe holds.
	void WriteLongDemo(const fs::path& path)
	{
		DemoBuilder b;
		b.Header();
		for (int tick = 0; tick < 4000; ++tick)
			b.Command(MakeConsoleCommand(tick, "echo a console command of some length"));
		b.Stop();
		b.WriteFile(path);
	}

	// The temporary files in the folder: the names that start with a dot.
	std::vector<std::string> Hidden(const fs::path& folder)
	{
		std::vector<std::string> names;
		for (const std::string& name : ListFolder(folder))
			if (name.starts_with("."))
				names.push_back(name);
		return names;
	}
}

TEST(TemporaryFilesOnSignals, AreRemoved)
{
	struct Case
	{
		const char* name;
		int signal;
		bool list; // a list of two demos, -j 2: passes on threads of their own
	};
	const Case cases[] = {
		{ "SIGTERM", SIGTERM, false },
		{ "SIGINT", SIGINT, false },
		{ "SIGTERM in a batch", SIGTERM, true },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		WriteLongDemo(dir / "a.dem");
		WriteLongDemo(dir / "b.dem");
		WriteTextFile(dir / "list.txt", "a.dem\nb.dem\n");
		const fs::path exports = dir / "exports";
		fs::create_directory(exports);
		std::vector<std::string> args{ DEMOMEND_TOOL_PATH, "-P", "demo" };
		if (c.list)
			args.insert(args.end(), { "-i", (dir / "list.txt").string(), "-j", "2", "-e", exports.string() });
		else
			args.insert(args.end(), { "-i", (dir / "a.dem").string(), "-e", (exports / "a.jsonl").string() });

		// Standard output is a pipe nobody reads: the tool blocks in its
		// trace, with its export begun, until the signal comes.
		int out[2];
		ASSERT_EQ(pipe(out), 0);
		std::vector<char*> argv = ExecArgv(args);
		const pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0)
		{
			dup2(out[1], 1);
			dup2(out[1], 2);
			close(out[0]);
			// The test runner may have blocked or ignored the signals.
			sigset_t none;
			sigemptyset(&none);
			sigprocmask(SIG_SETMASK, &none, nullptr);
			std::signal(c.signal, SIG_DFL);
			execv(argv[0], argv.data());
			_exit(127);
		}
		close(out[1]);
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		// (The second demo of the list may or may not have begun its own.)
		while (Hidden(exports).empty() && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		EXPECT_FALSE(Hidden(exports).empty()) << "the export was begun";

		kill(pid, c.signal);
		int status = 0;
		waitpid(pid, &status, 0);
		close(out[0]);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
		EXPECT_EQ(ListFolder(exports), std::vector<std::string>{});
		EXPECT_EQ(Hidden(dir.Path()), std::vector<std::string>{});
	}
}

#endif
