// The written demo's signon length: the bytes from the end of its header to
// the type byte of its first dem_synctick, as the output holds them (the
// repair can grow a snapshot before it), or 0 without one; salvage keeps to
// the same rule for what it keeps.

#include "support/ConsoleCapture.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "PacketBuilder.h"
#include "DemoBuilder.h"
#include "SampleDemos.h"
#include "StringTableBuilder.h"
#include "demo/DemoHeader.h"
#include "pass/DemoPass.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace demomend;

namespace
{
	using Bytes = std::vector<std::byte>;

	uint32_t SignonLengthOf(std::span<const std::byte> demo)
	{
		uint32_t value = 0;
		for (size_t i = 0; i < 4; ++i)
			value |= uint32_t(std::to_integer<uint8_t>(demo[DemoHeader::SignonLengthOffset + i])) << (8 * i);
		return value;
	}

	// A dem_synctick of tick 1, byte by byte: its type and its tick.
	constexpr std::initializer_list<uint8_t> SyncTick = { 3, 1, 0, 0, 0 };
}

TEST(SignonLength, IsTheOutputsOwnOffsetOfTheFirstSyncTick)
{
	struct Case
	{
		const char* m_Name;
		bool m_Snapshot;  // a snapshot the repair grows, before the sync tick
		int m_SyncTicks;
	};
	const Case cases[] = {
		{ "no dem_synctick", true, 0 },
		{ "after the sample world", false, 1 },
		{ "after a repaired snapshot", true, 1 },
		{ "two: the first counts", true, 2 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// The sample header's signon length is not the demo's.
		DemoBuilder demo;
		demo.Header(DemoBuilder::SampleHeader());
		demobuilder::AppendSampleWorld(demo);
		if (c.m_Snapshot)
			demo.Command(*StringTableBuilder::Snapshot(2, { { "instancebaseline", {} } }));
		const uint64_t syncAt = demo.Size();
		for (int i = 0; i < c.m_SyncTicks; ++i)
			demo.Raw(SyncTick).Command(MakeConsoleCommand(2, "echo"));
		demo.Stop();
		const Bytes input = demo.Bytes();

		ConsoleCapture capture;
		DemoPass pass(ToSharedBytes(input), input.size());
		pass.Run();
		EXPECT_EQ(pass.IsRepaired(), c.m_Snapshot);
		const std::span<const std::byte> output = pass.GetOutputBytes();
		// What follows the sync tick is written as it was read.
		const uint64_t expected = c.m_SyncTicks == 0 ? 0 : output.size() - (input.size() - syncAt) - DemoHeader::Size;
		EXPECT_EQ(SignonLengthOf(output), expected);
		EXPECT_EQ(pass.GetHeader().SignonLength(), expected);
		if (c.m_Snapshot && c.m_SyncTicks > 0)
		{
			EXPECT_GT(expected, syncAt - DemoHeader::Size) << "the repaired snapshot grew";
		}
	}
}

// --salvage: what is kept before the cut gives the signon length; a demo cut
// on its sync tick has none.
TEST(SignonLength, SalvageKeepsTheRule)
{
	DemoBuilder demo;
	demo.Header(DemoBuilder::SampleHeader());
	demobuilder::AppendSampleWorld(demo);
	for (const NetMessageList& messages : demobuilder::SamplePacketMessages())
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, 2, messages));
	const uint64_t syncAt = demo.Size();
	const Bytes kept = demo.Bytes();
	demo.Raw(SyncTick).Command(MakeConsoleCommand(2, "echo")).Stop();
	const Bytes whole = demo.Bytes();

	struct Case
	{
		const char* m_Name;
		Bytes m_Input;
		uint32_t m_Expected;
	};
	Bytes cutInSyncTick = kept;
	cutInSyncTick.insert(cutInSyncTick.end(), { std::byte{ 3 }, std::byte{ 1 } });
	Bytes cutAfterSyncTick(whole.begin(), whole.end() - 3);
	const Case cases[] = {
		{ "cut inside the sync tick", cutInSyncTick, 0 },
		{ "cut after it", cutAfterSyncTick, static_cast<uint32_t>(syncAt - DemoHeader::Size) },
		{ "complete", whole, static_cast<uint32_t>(syncAt - DemoHeader::Size) },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		TempDir dir;
		{
			std::ofstream file(dir / "in.dem", std::ios::binary);
			file.write(reinterpret_cast<const char*>(c.m_Input.data()), static_cast<std::streamsize>(c.m_Input.size()));
		}
		const ToolResult run = RunTool({ "-i", (dir / "in.dem").string(), "-o", (dir / "out.dem").string(), "-s" });
		ASSERT_EQ(run.m_Status, 0) << run.m_Out << run.m_Err;
		std::ifstream file(dir / "out.dem", std::ios::binary);
		const std::string out((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		ASSERT_GE(out.size(), DemoHeader::Size);
		EXPECT_EQ(SignonLengthOf(std::as_bytes(std::span(out.data(), out.size()))), c.m_Expected);
	}
}
