// A program that installs no console back end sees nothing of what the
// library prints: every trace, the repair's lines, the user report and a
// failing pass's output go nowhere, while the standard back end would have
// written them to the same descriptors.

#include "SampleDemos.h"
#include "support/PrintFlagsGuard.h"
#include "support/TempDir.h"

#include "bitio/MalformedDemo.h"
#include "console/Console.h"
#include "console/IConsoleBackend.h"
#include "demomend/Demo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define DEMOMEND_DUP _dup
#define DEMOMEND_DUP2 _dup2
#define DEMOMEND_CLOSE _close
#define DEMOMEND_FILENO _fileno
#else
#include <unistd.h>
#define DEMOMEND_DUP dup
#define DEMOMEND_DUP2 dup2
#define DEMOMEND_CLOSE close
#define DEMOMEND_FILENO fileno
#endif

using namespace demomend;

namespace
{
	// Runs `work` with standard output and standard error going to one file;
	// returns what reached it.
	template<typename Work>
	std::string StandardStreamsOf(const std::filesystem::path& file, Work work)
	{
		std::fflush(stdout);
		std::fflush(stderr);
		std::FILE* sink = std::fopen(file.string().c_str(), "wb");
		if (!sink)
			return "cannot open " + file.string();
		const int savedOut = DEMOMEND_DUP(1), savedErr = DEMOMEND_DUP(2);
		DEMOMEND_DUP2(DEMOMEND_FILENO(sink), 1);
		DEMOMEND_DUP2(DEMOMEND_FILENO(sink), 2);
		work();
		std::fflush(stdout);
		std::fflush(stderr);
		DEMOMEND_DUP2(savedOut, 1);
		DEMOMEND_DUP2(savedErr, 2);
		DEMOMEND_CLOSE(savedOut);
		DEMOMEND_CLOSE(savedErr);
		std::fclose(sink);
		std::ifstream in(file, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	// What a library user might run: a repairing run of a demo that needs
	// its baselines added, with every trace and the user report, a failing
	// run, and lines of its own on the console streams.
	void PrintEverything()
	{
		PrintFlagsGuard::Flags flags;
		flags.net = flags.demo = flags.vars = flags.raw = flags.stringTables = flags.users = true;
		PrintFlagsGuard guard(flags);

		const std::vector<std::byte> bytes = demobuilder::EveryKindDemo();
		{
			Demo demo = Demo::FromBytes(bytes);
			RunOptions options;
			options.m_Mode = RunOptions::Mode::Repair;
			options.m_ReportUsers = true;
			const RunResult result = demo.Run(options);
			EXPECT_TRUE(result.m_Repaired);
		}
		{
			Demo cut = Demo::FromBytes(std::span(bytes).first(bytes.size() / 2));
			EXPECT_THROW(cut.Run(), MalformedDemo);
		}
		cc::Out << cc::Red << "out" << cc::ResetEndl;
		cc::Err << "err" << std::endl;
	}
}

TEST(DefaultBackend, ProgramThatSetsNoneSeesNothing)
{
	TempDir dir;
	cc::IConsoleBackend* const installed = cc::SetConsoleBackend(nullptr);
	ASSERT_EQ(installed, nullptr) << "a test before this one left its back end installed";

	EXPECT_EQ(StandardStreamsOf(dir.Path() / "none.txt", PrintEverything), "");

	// The same with the tool's back end reaches the descriptors: the
	// capture above would have seen it.
	cc::SetConsoleBackend(&cc::StandardConsoleBackend());
	const std::string standard = StandardStreamsOf(dir.Path() / "standard.txt", PrintEverything);
	cc::SetConsoleBackend(nullptr);
	EXPECT_NE(standard.find("Added missing static baseline"), std::string::npos);
	EXPECT_NE(standard.find("out\nerr\n"), std::string::npos) << "plain text in a file";
}
