// A demo holding every command and message kind, truncated at every length
// and with single bits flipped, run through the per-file pass: each run must
// either complete or end with one of the exceptions the pass reports for
// malformed data, and a demo the pass accepted must be written back in a form
// the pass reads again.

#include "SampleDemos.h"

#include "bitio/MalformedDemo.h"
#include "console/IConsoleBackend.h"
#include "pass/DemoPass.h"
#include "driver/ProcessDemo.h"
#include "support/PrintFlagsGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace demomend;

namespace
{
	class DiscardingConsole : public cc::IConsoleBackend
	{
	public:
		DiscardingConsole() { m_Previous = cc::SetConsoleBackend(this); }
		~DiscardingConsole() override { cc::SetConsoleBackend(m_Previous); }
		void Write(std::FILE*, std::string_view) override {}

	private:
		cc::IConsoleBackend* m_Previous;
	};

	// A buffer of exactly the input's size, so that the sanitizer build sees
	// any read past its end.
	std::shared_ptr<std::byte[]> Exact(const std::vector<std::byte>& bytes)
	{
		std::shared_ptr<std::byte[]> data(new std::byte[bytes.size()]);
		if (!bytes.empty())
			std::memcpy(data.get(), bytes.data(), bytes.size());
		return data;
	}

	enum class Outcome
	{
		Completed,
		Reported, // a MalformedDemo
		Fault,    // anything else
	};

	// Runs the pass the tool runs, re-encoding but writing nothing;
	// `detail` receives the exception's type and message.
	Outcome RunPass(const std::vector<std::byte>& bytes, std::string& detail)
	{
		try
		{
			DemoPass pass(Exact(bytes), bytes.size());
			if (g_PrintUsers)
				pass.ReportUsers();
			pass.Run();
			return Outcome::Completed;
		}
		catch (const MalformedDemo& e)
		{
			detail = e.what();
			return Outcome::Reported;
		}
		catch (const std::exception& e)
		{
			detail = std::string(typeid(e).name()) + ": " + e.what();
		}
		catch (...)
		{
			detail = "an exception not derived from std::exception";
		}
		return Outcome::Fault;
	}

	// The re-encoded form of a demo the pass accepts.
	std::vector<std::byte> Reencoded(const std::vector<std::byte>& bytes)
	{
		DemoPass pass(Exact(bytes), bytes.size());
		pass.Run();
		const auto out = pass.GetOutputBytes();
		return std::vector<std::byte>(out.begin(), out.end());
	}

	const std::vector<std::byte>& Demo()
	{
		static const std::vector<std::byte> demo = demobuilder::EveryKindDemo();
		return demo;
	}

	// Deterministic, well spread bit positions: a fixed linear congruential
	// sequence over the demo's bits.
	std::vector<size_t> FlipPositions(size_t bits, size_t count)
	{
		std::vector<size_t> positions;
		uint64_t state = 0x2545F4914F6CDD1DULL;
		for (size_t i = 0; i < count; ++i)
		{
			state = state * 6364136223846793005ULL + 1442695040888963407ULL;
			positions.push_back(static_cast<size_t>((state >> 33) % bits));
		}
		return positions;
	}

	struct SweepCase
	{
		const char* m_Name;
		bool m_Tracing;
		size_t m_TruncationStep; // every how many-th length is tried
		size_t m_Flips;
	};

	// The traces are slower and only need to meet each kind of field broken.
	const SweepCase Cases[] = {
		{ "plain", false, 1, 2000 },
		{ "tracing", true, 7, 400 },
	};

	PrintFlagsGuard::Flags Tracing(bool on)
	{
		PrintFlagsGuard::Flags flags;
		flags.net = flags.demo = flags.vars = flags.raw = flags.stringTables = flags.users = on;
		return flags;
	}
}

// The sweeps below only mean something if the intact demo goes through: it
// does, gets repaired, and its re-encoding reads back.
TEST(HostileInputSweep, IntactDemoPassesAndIsRepaired)
{
	DiscardingConsole console;
	for (const SweepCase& c : Cases)
	{
		SCOPED_TRACE(c.m_Name);
		PrintFlagsGuard flags(Tracing(c.m_Tracing));
		DemoPass pass(Exact(Demo()), Demo().size());
		pass.Run();
		EXPECT_TRUE(pass.IsRepaired());
	}
	// Each pass appends its blank baselines again, so only reading back is
	// required, not equality.
	std::string detail;
	EXPECT_EQ(RunPass(Reencoded(Demo()), detail), Outcome::Completed) << detail;
}

TEST(HostileInputSweep, EveryTruncationIsReported)
{
	DiscardingConsole console;
	const std::vector<std::byte>& demo = Demo();
	for (const SweepCase& c : Cases)
	{
		SCOPED_TRACE(c.m_Name);
		PrintFlagsGuard flags(Tracing(c.m_Tracing));
		for (size_t length = 0; length < demo.size(); length += c.m_TruncationStep)
		{
			const std::vector<std::byte> cut(demo.begin(), demo.begin() + length);
			std::string detail;
			// Every cut loses the final dem_stop, so none may pass as a whole demo.
			const Outcome outcome = RunPass(cut, detail);
			ASSERT_EQ(outcome, Outcome::Reported) << "truncated to " << length << " bytes: " << detail;
		}
	}
}

TEST(HostileInputSweep, FlippedBitsCompleteOrAreReported)
{
	DiscardingConsole console;
	const std::vector<std::byte>& demo = Demo();
	for (const SweepCase& c : Cases)
	{
		SCOPED_TRACE(c.m_Name);
		PrintFlagsGuard flags(Tracing(c.m_Tracing));
		size_t completed = 0;
		for (const size_t bit : FlipPositions(demo.size() * 8, c.m_Flips))
		{
			std::vector<std::byte> flipped = demo;
			flipped[bit / 8] ^= std::byte(1u << (bit % 8));
			std::string detail;
			const Outcome outcome = RunPass(flipped, detail);
			ASSERT_NE(outcome, Outcome::Fault) << "bit " << bit << " flipped: " << detail;
			if (outcome != Outcome::Completed || c.m_Tracing)
				continue;

			++completed;
			// What the tool would write must be a demo it reads itself.
			const std::vector<std::byte> written = Reencoded(flipped);
			const Outcome again = RunPass(written, detail);
			ASSERT_EQ(again, Outcome::Completed) << "bit " << bit << " flipped, then re-encoded: " << detail;
		}
		// Most flips land in strings, floats and payloads that any value
		// fits; a sweep where nearly everything fails tests nothing.
		if (!c.m_Tracing)
		{
			EXPECT_GT(completed, c.m_Flips / 10);
		}
	}
}
