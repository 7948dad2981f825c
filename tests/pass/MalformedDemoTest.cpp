// Every exception the pass raises for the contents of a demo is a
// MalformedDemo, which says where the pass was: the crafted shapes of
// HostileDemos.h and the fuzz seeds, as they are, with every budget held to
// its rate per input byte, cut short and with bits flipped.

#include "DemoBuilder.h"
#include "HostileDemos.h"
#include "MessageStreamDemo.h"
#include "SampleDemos.h"
#include "CommandBuilders.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "bitio/MalformedDemo.h"
#include "pass/DemoPass.h"
#include "world/PassBudgets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

using namespace demomend;

namespace
{
	using Bytes = std::vector<std::byte>;

	struct Input
	{
		std::string m_Name;
		Bytes m_Bytes;
		bool m_Users = false; // the shape needs -P users
	};

	// The fuzz seeds of the per-file pass targets (fuzz/MakeFuzzSeeds.cpp),
	// the hostile shapes among them.
	std::vector<Input> Seeds()
	{
		std::vector<Input> seeds;
		const Bytes everyKind = demobuilder::EveryKindDemo();
		seeds.push_back({ "every_kind", everyKind });
		seeds.push_back({ "every_kind_cut", Bytes(everyKind.begin(), everyKind.end() - 40) });
		Bytes trailing = everyKind;
		trailing.insert(trailing.end(), 24, std::byte{ 0x02 });
		seeds.push_back({ "every_kind_trailing", trailing });

		DemoBuilder simple;
		simple.Header()
			.Command(MakeSyncTick(0))
			.Command(MakeConsoleCommand(1, "echo sample demo"))
			.Command(MakeUserCommand(2, 1, ToBytes({ 0x01, 0x02, 0x03, 0x04, 0x00, 0xff })))
			.Stop();
		seeds.push_back({ "simple_commands", simple.Bytes() });
		seeds.push_back({ "empty", DemoBuilder().Header().Stop().Bytes() });

		for (const demobuilder::HostileShape& shape : demobuilder::HostileShapes())
			seeds.push_back({ std::string("hostile_") + shape.m_Name, shape.m_Build(shape.m_Small),
				shape.m_Options && std::string(shape.m_Options) == "-P users" });

		const fuzz::MessageStreamDemo around;
		for (const auto& [name, block] : demobuilder::SampleMessageStreams())
			seeds.push_back({ "world_" + name, around.Around(block) });
		return seeds;
	}

	// A buffer of exactly the input's size, so that the sanitizer build sees
	// any read past its end.
	std::shared_ptr<std::byte[]> Exact(const Bytes& bytes)
	{
		std::shared_ptr<std::byte[]> data(new std::byte[bytes.size()]);
		if (!bytes.empty())
			std::memcpy(data.get(), bytes.data(), bytes.size());
		return data;
	}

	// Runs the tool's pass; returns what is wrong with how it ended, or
	// nothing. With `tight`, every budget's limit is its rate per input
	// byte alone, as a large demo of the same shape would have it.
	std::string Check(const Bytes& bytes, bool users, bool tight)
	{
		DemoPass pass(Exact(bytes), bytes.size());
		if (users)
			pass.ReportUsers();
		if (tight)
		{
			for (const PassBudgetRate& rate : PassBudgetRates)
				pass.WithoutFixedPart(rate.m_Budget);
		}
		try
		{
			pass.Run();
			return {};
		}
		catch (const MalformedDemo& e)
		{
			// The pass says which command it was at.
			const DemoPass::Position& at = pass.GetPosition();
			const MalformedDemo::Location& where = e.Where();
			if (!where.m_ByteOffset || *where.m_ByteOffset != at.m_Offset.m_Bytes)
				return std::string("no or another byte offset: ") + e.what();
			if (at.m_Stage == DemoPass::Stage::Header)
				return where.m_Command ? std::string("a command for a failure in the header: ") + e.what() : "";
			if (!where.m_Command || *where.m_Command != at.m_Index)
				return std::string("no or another command index: ") + e.what();
			return {};
		}
		catch (const std::exception& e)
		{
			return std::string(typeid(e).name()) + ": " + e.what();
		}
	}
}

TEST(MalformedDemo, EverySeedAndHostileShapeEndsWithIt)
{
	ConsoleCapture console;
	for (const Input& seed : Seeds())
	{
		SCOPED_TRACE(seed.m_Name);
		PrintFlagsGuard::Flags flags;
		flags.users = seed.m_Users;
		PrintFlagsGuard guard(flags);
		const Bytes& demo = seed.m_Bytes;
		for (const bool tight : { false, true })
		{
			const std::string wrong = Check(demo, seed.m_Users, tight);
			EXPECT_EQ(wrong, "") << (tight ? "with tight budgets" : "as it is");
		}

		// Cut at spread lengths, and with bits flipped at spread positions
		// (a fixed linear congruential sequence).
		constexpr size_t Cuts = 24, Flips = 48;
		for (size_t i = 0; i < Cuts; ++i)
		{
			const size_t length = demo.size() * i / Cuts;
			const std::string wrong = Check(Bytes(demo.begin(), demo.begin() + length), seed.m_Users, false);
			EXPECT_EQ(wrong, "") << "cut to " << length << " bytes";
		}
		uint64_t state = 0x2545F4914F6CDD1DULL;
		for (size_t i = 0; i < Flips && !demo.empty(); ++i)
		{
			state = state * 6364136223846793005ULL + 1442695040888963407ULL;
			const size_t bit = static_cast<size_t>((state >> 33) % (demo.size() * 8));
			Bytes flipped = demo;
			flipped[bit / 8] ^= std::byte(1u << (bit % 8));
			const std::string wrong = Check(flipped, seed.m_Users, false);
			EXPECT_EQ(wrong, "") << "bit " << bit << " flipped";
		}
	}
}
