/*
 * Checks the trace lines that named bit reads print, by reading one sample stream under different
 * print flags and comparing the captured console text whole. The number opening a line is a bit
 * position: the field's start in a beginning line, its end in a result line. Other tests cover the
 * colours, a read that runs out of data, and a value that has no name to print.
 */
#include "bitio/BitIOReader.h"
#include "bitio/MalformedDemo.h"
#include "net/NetMessageType.h"
#include "support/ConsoleCapture.h"
#include "support/ExpectThrow.h"
#include "support/PrintFlagsGuard.h"
#include "world/GameEventDataType.h"

#include "DemoBuilder.h"

#include <gtest/gtest.h>

using namespace demomend;

namespace
{
	// 64 bits of padding, then the value 1234 in 32 bits, then 6 bits of 3 and
	// a set bit; then "abc" and its zero.
	BitIOReader Sample()
	{
		BitIOWriter w;
		w.WriteUBits(0, 64);
		w.WriteUBits(1234, 32);
		w.WriteUBits(3, 6);
		w.WriteUBits(1, 1);
		// This clear bit is read without a name: it leaves no trace but still moves the position
		// from 103 to 104.
		w.WriteUBits(0, 1);
		w.WriteString("abc");
		// Writing ended at bit 136; the reads have to start at the first field after the padding.
		w.Seek(FromBits(64), Seek::Set);
		return w;
	}
}

TEST(NamedRead, TracesByFlags)
{
	struct Case
	{
		PrintFlagsGuard::Flags flags;
		std::string expected;
	};
	// The raw flag prints nothing by itself, it only adds the beginning lines to those of vars.
	// The 4 chars of m_Name include its terminating zero, so the read ends at 104 + 4 * 8 = 136.
	const Case cases[] = {
		{ {}, "" },
		{ { .raw = true }, "" },
		{ { .vars = true },
			"96 Read m_Tick (32): 1234\n"
			"102 Read NetMessageCoder::NetMessageType (6): NetMessageType::NET_TICK\n"
			"103 Read m_Flag (bool): true\n"
			"136 Read m_Name (4 chars): abc\n" },
		{ { .vars = true, .raw = true },
			"64 Beginning read of m_Tick (32 bits)...\n"
			"96 Read m_Tick (32): 1234\n"
			"96 Beginning read of NetMessageCoder::NetMessageType (6 bits)...\n"
			"102 Read NetMessageCoder::NetMessageType (6): NetMessageType::NET_TICK\n"
			"102 Beginning read of m_Flag (bool)...\n"
			"103 Read m_Flag (bool): true\n"
			"104 Beginning read of m_Name (4096 chars max)...\n"
			"136 Read m_Name (4 chars): abc\n" },
	};
	for (const Case& c : cases)
	{
		ConsoleCapture capture;
		PrintFlagsGuard flags(c.flags);
		BitIOReader r = Sample();
		EXPECT_EQ(r.Read<unsigned int>("m_Tick", 32), 1234u);
		EXPECT_EQ(r.Read<NetMessageType>("NetMessageCoder::NetMessageType", 6), NetMessageType::NET_TICK);
		EXPECT_TRUE(r.ReadBool("m_Flag"));
		EXPECT_FALSE(r.ReadBool(nullptr)); // unnamed: never traced
		EXPECT_EQ(r.ReadString("m_Name", 4096), "abc");
		EXPECT_EQ(r.GetPosition(), FromBits(136));
		EXPECT_EQ(capture.Out(), c.expected);
	}
}

TEST(NamedRead, TraceColours)
{
	ConsoleCapture capture;
	PrintFlagsGuard flags({ .vars = true, .raw = true });
	BitIOReader r = Sample();
	r.Read<unsigned int>("m_Tick", 32);
	EXPECT_EQ(capture.Raw(),
		"\x1b[0m\x1b[95m64 \x1b[93m\x1b[1mBeginning read of m_Tick (32 bits)...\x1b[0m\n"
		"\x1b[0m\x1b[95m96 \x1b[93mRead m_Tick (32): 1234\x1b[0m\n");
	// Each line is its own flush.
	EXPECT_EQ(capture.Flushes().size(), 2u);
}

TEST(NamedRead, FailedReadPrintsOnlyTheBeginning)
{
	ConsoleCapture capture;
	PrintFlagsGuard flags({ .vars = true, .raw = true });
	// One byte cannot supply 32 bits, so the read throws after its beginning line is out and
	// before there is a value to print.
	BitIOReader r = MakeReader({ 0x01 });
	EXPECT_THROW_MSG(r.Read<unsigned int>("m_Tick", 32), MalformedDemo,
		"void __cdecl BitIOReader::Read<unsigned int,void>(unsigned int &,unsigned char): Attempted to read beyond the end");
	EXPECT_EQ(capture.Out(), "0 Beginning read of m_Tick (32 bits)...\n");
}

TEST(NamedRead, ValueWithoutANameRaisesOnlyWhenTraced)
{
	const auto read = [] {
		// The low three bits give 7, which has no GameEventDataType name.
		BitIOReader r = MakeReader({ 0x07 });
		return r.Read<GameEventDataType>("m_Type", 3);
	};
	{
		ConsoleCapture capture;
		PrintFlagsGuard flags({});
		// Untraced, the number comes back unchecked, since a name is needed only for the trace
		// line.
		EXPECT_EQ(static_cast<int>(read()), 7);
	}
	{
		ConsoleCapture capture;
		PrintFlagsGuard flags({ .vars = true });
		EXPECT_THROW_MSG(read(), MalformedDemo, "type was not a valid GameEventDataType");
		// No half line is left behind for the next flush.
		cc::Out << "next" << cc::ResetEndl;
		EXPECT_EQ(capture.Out(), "next\n");
	}
}
