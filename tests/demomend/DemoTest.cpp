/*
 * Runs whole sample demos through Demo and checks what comes back for each way of running:
 * decoding, repairing, stepping, cancelling and salvaging. A listener counts what the run shows
 * it, while RunResult tells whether the demo was repaired, cancelled or salvaged and holds the
 * output. Several tests run one Demo object more than once, so they also rely on each run starting
 * over whatever the last one ended with. Failures are checked twice, by the exception and by the
 * position that Demo keeps after it.
 */
#include "demomend/Demo.h"
#include "pass/DemoPass.h"
#include "support/ConsoleCapture.h"
#include "support/TempDir.h"
#include "world/IWorldEventListener.h"

#include "SampleDemos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <system_error>

using namespace demomend;

namespace
{
	// Counts what a run shows its listeners.
	struct Counter : IWorldEventListener
	{
		int m_Messages = 0;
		int m_Entered = 0;
		void OnNetMessageApplied(const World&, const std::shared_ptr<INetMessage>&) override { ++m_Messages; }
		void OnEntityEnteredPVS(const std::shared_ptr<Entity>&) override { ++m_Entered; }
	};

	// Built on first use and shared by the tests, so expected sizes and bytes refer to the same
	// data throughout.
	const std::vector<std::byte>& Sample()
	{
		static const std::vector<std::byte> bytes = demobuilder::EveryKindDemo();
		return bytes;
	}

	RunOptions Repairing(bool reencode = true)
	{
		RunOptions options;
		options.m_Mode = RunOptions::Mode::Repair;
		options.m_Reencode = reencode;
		return options;
	}
}

// The sample lacks a static baseline: each mode shows the listeners the same
// world, and only a repairing, re-encoding run gives the tool's output.
TEST(Demo, ModesRepairAndReencodeOnlyWhenAsked)
{
	ConsoleCapture console;
	DemoPass reference(ToSharedBytes(Sample()), Sample().size());
	reference.Run();
	// This is a span over the pass's output, so the pass has to stay alive until the last case has
	// been compared.
	const std::span<const std::byte> expected = reference.GetOutputBytes();

	struct Case
	{
		const char* name;
		RunOptions options;
		bool repaired;
		bool output;
	};
	const Case cases[] = {
		{ "decode only", RunOptions(), false, false },
		{ "repair, nothing to write", Repairing(false), true, false },
		{ "repair and write", Repairing(), true, true },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Demo demo = Demo::FromBytes(Sample());
		Counter counter;
		demo.AddListener(&counter);
		const RunResult result = demo.Run(c.options);
		EXPECT_FALSE(result.m_Cancelled);
		EXPECT_EQ(result.m_Repaired, c.repaired);
		// ShouldWrite() follows the repair, not the presence of output: with re-encoding off it is
		// true while m_Output is empty.
		EXPECT_EQ(result.ShouldWrite(), c.repaired);
		EXPECT_GT(counter.m_Messages, 0);
		EXPECT_GT(counter.m_Entered, 0);
		if (c.output)
			EXPECT_TRUE(std::ranges::equal(result.m_Output, expected));
		else
			EXPECT_TRUE(result.m_Output.empty());
		EXPECT_EQ(demo.AddedBaselines().empty(), !c.repaired);
	}
}

// A second run starts from a fresh world and gives the same as the first;
// the pull-style loop gives the same as Run().
TEST(Demo, RunsAgainAndStepByStep)
{
	ConsoleCapture console;
	Demo demo = Demo::FromBytes(Sample());
	Counter counter;
	demo.AddListener(&counter);
	demo.Run();
	const int once = counter.m_Messages;
	demo.Run();
	// The listener stays registered between runs and its counter is not reset, so the totals grow
	// by the same amount each time.
	EXPECT_EQ(counter.m_Messages, 2 * once);

	demo.Start(RunOptions());
	int steps = 0;
	while (demo.Step())
		++steps;
	EXPECT_FALSE(demo.Finish().m_Cancelled);
	EXPECT_EQ(counter.m_Messages, 3 * once);
	// The final call that returns false is not counted, which makes the steps equal to the number
	// of commands the pass has gone through.
	EXPECT_EQ(uint64_t(steps), demo.Pass().GetPosition().m_Index);
}

TEST(Demo, ProgressReachesTheEndAndCancelStopsBeforeTheNextCommand)
{
	ConsoleCapture console;
	Demo demo = Demo::FromBytes(Sample());
	std::vector<uint64_t> done;
	RunOptions options;
	options.m_Progress = [&](uint64_t bytes, uint64_t total) {
		EXPECT_EQ(total, Sample().size());
		done.push_back(bytes);
	};
	demo.Run(options);
	ASSERT_GE(done.size(), 3u);
	EXPECT_TRUE(std::ranges::is_sorted(done));
	EXPECT_EQ(done.front(), 1072u); // after the header
	EXPECT_EQ(done.back(), Sample().size());

	// Cancelled from the progress callback after two commands.
	std::atomic<bool> cancel = false;
	int calls = 0;
	// Only a pointer to the flag is stored, so the flag must outlive the run. The callback raises
	// it from within that same run.
	options.m_Cancel = &cancel;
	options.m_Progress = [&](uint64_t, uint64_t) {
		if (++calls == 2)
			cancel = true;
	};
	// These options carry neither the flag nor the callback, so this run completes and leaves the
	// call count at zero for the next one.
	const RunResult result = demo.Run(Repairing());
	EXPECT_FALSE(result.m_Cancelled);
	// Repair mode is set so that the empty output below comes from the cancelling and not from a
	// run that had nothing to write.
	options.m_Mode = RunOptions::Mode::Repair;
	const RunResult cancelled = demo.Run(options);
	EXPECT_TRUE(cancelled.m_Cancelled);
	EXPECT_FALSE(cancelled.ShouldWrite());
	EXPECT_TRUE(cancelled.m_Output.empty());
	EXPECT_EQ(demo.Pass().GetPosition().m_Index, 2u);
}

TEST(Demo, OpensFilesAndNamesWhatItCannotOpen)
{
	ConsoleCapture console;
	TempDir dir;
	const std::filesystem::path path = dir / "sample.dem";
	// The stream is a temporary, destroyed at the end of this statement, so the file is flushed
	// and closed before Demo opens it.
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Sample().data()), Sample().size());
	Demo demo = Demo::Open(path);
	EXPECT_TRUE(std::ranges::equal(demo.Bytes(), Sample()));

	// A folder exists but is no readable file, so checking for existence alone would not be
	// enough. An exception of another type would pass the handler below and fail the test.
	for (const std::filesystem::path& bad : { dir / "missing.dem", dir.Path() })
	{
		SCOPED_TRACE(bad.string());
		try
		{
			Demo::Open(bad);
			ADD_FAILURE() << "opened";
		}
		catch (const std::system_error& e)
		{
			EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
		}
	}
}

// Malformed data leaves Run() with the pass's exception, after the position
// was noted; salvage turns it into a result that holds the cut demo.
TEST(Demo, FailureIsRaisedWithItsPositionOrSalvaged)
{
	ConsoleCapture console;
	// Losing the last 40 bytes leaves the header and the earlier commands intact, which is what
	// gives salvage something to keep.
	std::vector<std::byte> cut(Sample().begin(), Sample().end() - 40);
	Demo demo = Demo::FromBytes(cut);
	EXPECT_ANY_THROW(demo.Run());
	EXPECT_NE(demo.FailurePosition().find("while reading command"), std::string::npos) << demo.FailurePosition();

	RunOptions salvage = Repairing();
	salvage.m_Salvage = true;
	// The same object is used after its failed run: the failure must not keep it from running
	// again.
	const RunResult result = demo.Run(salvage);
	EXPECT_TRUE(result.m_Salvaged);
	EXPECT_FALSE(result.m_Failure.empty());
	EXPECT_FALSE(result.m_Output.empty());
	EXPECT_GT(result.m_DroppedBytes, 0u);

	// A header cut short cannot be salvaged.
	Demo header = Demo::FromBytes(std::span(Sample()).first(100));
	// Only 100 of the header's 1072 bytes are there. The position names the start of the header,
	// byte 0, and not the byte where the data ran out.
	EXPECT_ANY_THROW(header.Run(salvage));
	EXPECT_EQ(header.FailurePosition(), "while reading the header at byte 0");
}
