/*
 * Builds small demos in memory and checks what the driver does with them: the bytes the pass
 * emits, the return values of the load and write steps, and the exact console text. SimpleDemo and
 * DemoBuilder supply the input, RunPass gives the pass's output without touching a file, and
 * ProcessDemo and WriteOutputDemo are run on paths inside a TempDir. A ConsoleCapture has to exist
 * before the call whose printing is checked. Its Out() is compared with plain text and its Raw()
 * with the colour escapes included.
 */
#include "pass/DemoPass.h"
#include "driver/ProcessDemo.h"
#include "support/ConsoleCapture.h"
#include "support/ExpectThrow.h"
#include "support/PrintFlagsGuard.h"
#include "support/TempDir.h"
#include "world/WorldState.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"

#include <gtest/gtest.h>

#include <thread>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace demomend;

namespace
{
	using Bytes = std::vector<std::byte>;

	// Ends without a dem_stop, so a caller that needs a complete demo adds Stop() itself, while
	// the "no dem_stop" case uses the builder as it is.
	DemoBuilder SimpleDemo()
	{
		DemoBuilder b;
		b.Header()
			.Command(MakeSyncTick(1))
			.Command(MakeConsoleCommand(2, "echo hi"))
			.Command(MakeUserCommand(3, 9, ToBytes({ 0, 1, 0, 2 })));
		return b;
	}

	// Computed from sizeof because the size differs between platforms and builds. The KB figure is
	// an integer division that drops the remainder: 2047 bytes would print as 1 KB.
	std::string SizeLine()
	{
		return "test: sizeof(WorldState) = " + std::to_string(sizeof(WorldState)) + " (" +
			std::to_string(sizeof(WorldState) / 1024) + " KB)\n";
	}

	// For inputs that need no repair: the pass still has output bytes then, and they are copied
	// before the pass goes out of scope.
	Bytes RunPass(const Bytes& input)
	{
		DemoPass pass(ToSharedBytes(input), input.size());
		pass.Run();
		EXPECT_FALSE(pass.IsRepaired());
		const auto out = pass.GetOutputBytes();
		return Bytes(out.begin(), out.end());
	}
}

TEST(ProcessDemo, DemoWithoutRepairPrintsTheLoadingLinesAndWritesNothing)
{
	ConsoleCapture capture;
	TempDir dir;
	const auto input = dir / "in.dem";
	SimpleDemo().Stop().WriteFile(input);
	const size_t size = ReadFileBytes(input).size();

	// Needing no repair counts as success: the result is 0 although out.dem is not created.
	EXPECT_EQ(ProcessDemo(input.string(), (dir / "out.dem").string()), 0);
	EXPECT_EQ(capture.Out(), SizeLine() + "Loading " + input.string() + "...\nLoading " + std::to_string(size) +
		" bytes into RAM...\nDecoding demo...\n");
	EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{ "in.dem" });

	// The colours of the loading lines.
	const std::string raw = capture.Raw();
	// The first and third lines are bold as well as coloured; the byte count between them has the
	// colour alone.
	EXPECT_NE(raw.find("\x1b[96m\x1b[1mLoading " + input.string() + "...\x1b[0m\n"), std::string::npos);
	EXPECT_NE(raw.find("\x1b[96mLoading " + std::to_string(size) + " bytes into RAM...\x1b[0m\n"), std::string::npos);
	EXPECT_NE(raw.find("\x1b[96m\x1b[1mDecoding demo...\x1b[0m\n"), std::string::npos);
}

// The output is the input but for the header's signon length, which is the
// output's own: the bytes from the end of the header to the first
// dem_synctick's type byte, whatever the input held there.
TEST(ProcessDemo, OutputIsTheInputWithItsOwnSignonLength)
{
	DemoBuilder demo;
	demo.Header(DemoBuilder::SampleHeader()).Command(MakeConsoleCommand(2, "echo hi"));
	// Measured before the first dem_synctick is appended, so it counts just the console command.
	// The second dem_synctick further on must not change the value.
	const uint32_t beforeSync = static_cast<uint32_t>(demo.Size() - DemoHeader::Size);
	demo.Command(MakeSyncTick(1)).Command(MakeUserCommand(3, 9, ToBytes({ 0, 1, 0, 2 }))).Command(MakeSyncTick(4));
	demo.Stop();
	const Bytes expectedBody = [&] {
		Bytes b = demo.Bytes();
		// The length is stored lowest byte first: 300 (0x12C) would become 2C 01 00 00.
		for (size_t i = 0; i < 4; ++i)
			b[DemoHeader::SignonLengthOffset + i] = std::byte(beforeSync >> (8 * i));
		return b;
	}();
	// Bytes after the first dem_stop are dropped.
	demo.Raw({ 0xAA, 0xBB, 0x03 });
	const Bytes input = demo.Bytes();
	// If the input already held the expected low byte, the comparison below could pass without the
	// pass having rewritten the field.
	ASSERT_NE(input[DemoHeader::SignonLengthOffset], expectedBody[DemoHeader::SignonLengthOffset]);

	ConsoleCapture capture;
	const Bytes output = RunPass(input);
	EXPECT_EQ(output, expectedBody);
	EXPECT_EQ(output.back(), std::byte{ 7 });
}

TEST(ProcessDemo, StopRightAfterTheHeader)
{
	DemoBuilder demo;
	DemoHeader header;
	// With no dem_synctick in the demo, the expected length is zero, so this value must not
	// survive into the output.
	header.SetSignonLength(0xFFFFFFFF);
	demo.Header(header).Stop();
	ConsoleCapture capture;
	Bytes expected(DemoHeader::Size);
	expected.push_back(std::byte{ 7 });
	EXPECT_EQ(RunPass(demo.Bytes()), expected);
}

TEST(ProcessDemo, MalformedDemosRaise)
{
	struct Case
	{
		const char* name;
		Bytes input;
		std::string message;
	};
	// Shared by the two cases where the data ends just where the next command's type byte is due.
	// The message has this spelling on every platform.
	const std::string typeEnd = "void __cdecl BitIOReader::Read<enum DemoCommandType,void>(enum DemoCommandType "
								"&,unsigned char): Attempted to read beyond the end";
	const Case cases[] = {
		{ "empty file", {}, "void __cdecl BitIOReader::Peek<char,void>(char &,const class BitPosition &,unsigned "
							"char) const: Attempted to peek beyond the end" },
		{ "header only", DemoBuilder().Header().Bytes(), typeEnd },
		{ "no dem_stop", SimpleDemo().Bytes(), typeEnd },
		{ "unknown command", DemoBuilder().Header().TypeByte(0).Bytes(), "not implemented" },
		{ "truncated command", DemoBuilder().Header().TypeByte(3).Raw({ 1, 2 }).Bytes(),
			"void __cdecl BitIOReader::Read<unsigned int,void>(unsigned int &,unsigned char): Attempted to read "
			"beyond the end" },
	};
	for (const Case& c : cases)
	{
		ConsoleCapture capture;
		SCOPED_TRACE(c.name);
		// The exception leaves ProcessDemoData rather than turning into a return value of 1, so
		// callers have to be ready for it.
		EXPECT_THROW_MSG(ProcessDemoData(ToSharedBytes(c.input), c.input.size(), "/nonexistent/out.dem"),
			std::exception, c.message);
	}
}

TEST(ProcessDemo, InputThatCannotBeLoaded)
{
	ConsoleCapture capture;
	TempDir dir;
	struct Case
	{
		std::string path;
		std::string line;
		std::string reason;
	};
	// Both paths fail before the size line is printed: one names nothing, the other is a folder,
	// marked by its trailing slash.
	const Case cases[] = {
		{ (dir / "missing.dem").string(), "Unable to open input file " + (dir / "missing.dem").string() + " for read.",
			"No such file or directory" },
		{ dir.Path().string() + "/", "Unable to open input file " + dir.Path().string() + "/ for read.",
			"Is a directory" },
	};
	for (const Case& c : cases)
	{
		// The capture is shared by the cases and the text is compared whole, so the previous
		// case's lines have to go first.
		capture.Clear();
		EXPECT_EQ(ProcessDemo(c.path, ""), 1);
		EXPECT_EQ(capture.Out(), SizeLine() + "Loading " + c.path + "...\n" + c.line + "\nReason: " + c.reason + "\n");
		EXPECT_NE(capture.Raw().find("\x1b[91m\x1b[1m" + c.line + "\x1b[0m\n\x1b[91m\x1b[1mReason: " + c.reason),
			std::string::npos);
	}
}

#if !defined(_WIN32)
// Windows has no named pipes in the file system.
TEST(ProcessDemo, InputThatIsNoRegularFileIsRefusedBeforeOpening)
{
	// Opening a FIFO would block until a writer comes. The writer below only
	// keeps a regression from hanging the test.
	ConsoleCapture capture;
	TempDir dir;
	const auto fifo = dir / "pipe.dem";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	std::thread writer([&] {
		// The pass may close its end before the bytes are written: the write
		// then fails with EPIPE instead of raising SIGPIPE, which is sent to
		// the writing thread and would end the test program.
		sigset_t pipe;
		sigemptyset(&pipe);
		sigaddset(&pipe, SIGPIPE);
		pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
		// Blocks until some reader opens the FIFO, which is why the main thread opens it once more
		// before joining.
		const int fd = open(fifo.c_str(), O_WRONLY);
		if (fd >= 0)
		{
			[[maybe_unused]] ssize_t n = write(fd, "abc", 3);
			close(fd);
		}
	});
	const int status = ProcessDemo(fifo.string(), "");
	// Let the writer finish whatever happened above.
	const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
	// Joining before the extra open could wait forever, as a refused input never gives the writer
	// a reader. That descriptor is closed after the join so that the writer's open can complete.
	// O_NONBLOCK lets the extra open itself return at once even if the writer has already gone.
	writer.join();
	if (unblock >= 0)
		close(unblock);
	EXPECT_EQ(status, 1);
	EXPECT_NE(capture.Out().find("Unable to open input file " + fifo.string() + " for read.\n"),
		std::string::npos)
		<< capture.Out();
	// The refusal comes before the pass starts.
	EXPECT_EQ(capture.Out().find("Decoding"), std::string::npos);
}
#endif

TEST(ProcessDemo, InputShorterThanItsSize)
{
	// Files of this kind report a page as their size and deliver a few bytes.
	const std::string path = "/sys/devices/system/cpu/online";
	// With an error code, file_size does not throw for a missing file but returns the largest
	// value, which is not 4096, so the test is skipped there.
	std::error_code ec;
	if (std::filesystem::file_size(path, ec) != 4096)
		GTEST_SKIP() << "no short-reading file here";
	ConsoleCapture capture;
	EXPECT_EQ(ProcessDemo(path, ""), 1);
	// The number of bytes delivered depends on the machine's processors, so it is left out of the
	// comparison.
	EXPECT_NE(capture.Out().find("Unable to read input file " + path + ": got "), std::string::npos) << capture.Out();
	EXPECT_NE(capture.Out().find(" of 4096 bytes.\n"), std::string::npos);
	EXPECT_EQ(capture.Out().find("Decoding"), std::string::npos);
}

TEST(ProcessDemo, WritingTheOutput)
{
	ConsoleCapture capture;
	TempDir dir;
	const Bytes bytes = SimpleDemo().Stop().Bytes();

	const auto target = dir / "out.dem";
	EXPECT_EQ(WriteOutputDemo(target.string(), bytes), 0);
	EXPECT_EQ(ReadFileBytes(target), bytes);
	EXPECT_EQ(capture.Out(), "Writing output demo (" + target.string() + ")\n");

	// The second line says why.
	const std::pair<std::string, std::string> failures[] = {
		{ "", "Reason: No such file or directory" },
		{ (dir / "missing" / "out.dem").string(), "Reason: No such file or directory" },
		{ dir.Path().string(), "Refusing to replace " + dir.Path().string() + ": it is not a regular file." },
	};
	// An empty path and a missing parent folder give the system's reason, whereas an existing
	// folder is refused with a message of its own.
	for (const auto& [path, reason] : failures)
	{
		capture.Clear();
		EXPECT_EQ(WriteOutputDemo(path, bytes), 1) << path;
		EXPECT_EQ(capture.Out(),
			"Writing output demo (" + path + ")\nFailed to write output file " + path + "!\n" + reason + "\n");
		EXPECT_NE(capture.Raw().find("\x1b[91m\x1b[1mFailed to write output file " + path + "!\x1b[0m\n"),
			std::string::npos);
	}
	// The earlier output is still the sole entry, so the failed writes left no temporary file and
	// created no folder.
	EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{ "out.dem" });
}
