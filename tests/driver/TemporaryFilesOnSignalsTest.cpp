// A run ended by SIGINT or SIGTERM leaves no temporary file behind, nor, where
// the file system makes files without a name, one ended by SIGKILL.

#if !defined(_WIN32)

#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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

	// Whether the process has a file open in the folder, named or not (a
	// file without a name shows as "FOLDER/#INODE (deleted)").
	bool HasFileOpenIn(pid_t pid, const fs::path& folder)
	{
		std::error_code ec;
		const std::string prefix = fs::canonical(folder).string() + "/";
		for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
		{
			const fs::path target = fs::read_symlink(fd.path(), ec);
			if (!ec && target.string().starts_with(prefix))
				return true;
		}
		return false;
	}

	// Whether the folder's file system makes files without a name.
	bool MakesUnnamedFiles(const fs::path& folder)
	{
		const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
		if (fd < 0)
			return false;
		::close(fd);
		return true;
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
		// No handler sees it: only a file without a name leaves nothing.
		{ "SIGKILL", SIGKILL, false },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		if (c.signal == SIGKILL && !MakesUnnamedFiles(dir.Path()))
		{
			std::printf("The temporary folder's file system makes no files without a name: SIGKILL not tried\n");
			continue;
		}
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
		const auto begun = [&] { return !Hidden(exports).empty() || HasFileOpenIn(pid, exports); };
		while (!begun() && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		EXPECT_TRUE(begun()) << "the export was begun";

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
