/*
 * Checks how a string table update message is read from bits, written back, applied to a world and
 * described. Most inputs start in Body, which codes a block of entries and puts the message fields
 * before it, and then pass through Read. Reading needs no table: the block is kept as bits and its
 * entries are decoded when the message is applied, because the coding belongs to the table the
 * message names. The tests that apply updates therefore build a WorldState and run create messages
 * on it first.
 */
#include "StringTableBuilder.h"
#include "bitio/MalformedDemo.h"
#include "support/Bits.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "bitio/ParseException.h"
#include "stringtables/NetUpdateStringTableMessage.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace demomend;

namespace
{
	using Entry = StringTableBuilder::Entry;

	// Zero bits must be left over: a message that stopped short could still have the right fields,
	// while a reader going on from there would start at the wrong bit.
	NetUpdateStringTableMessage Read(const BitIOWriter& w)
	{
		BitIOReader r = testbits::ReaderOver(w);
		NetUpdateStringTableMessage msg;
		msg.ReadElement(r);
		EXPECT_EQ(r.RemainingBits(), 0u);
		return msg;
	}

	// An update body for table `id` whose block is written by the entry
	// writer with the given coding.
	BitIOWriter Body(uint8_t id, bool longForm, uint32_t count, const StringTableUpdate& block)
	{
		// The block gets a writer of its own because its length in bits stands before it in the
		// message.
		BitIOWriter data;
		block.WriteElement(data);
		BitIOWriter w;
		w.WriteUBits(id, 5);
		// The count is written in the long form alone; in the short form the argument is ignored
		// and the reader takes one entry.
		w.WriteUBits(longForm, 1);
		if (longForm)
			w.WriteUBits(count, 16);
		w.WriteUBits(data.EndPosition().ToBits(), 20);
		BitIOReader bits = testbits::ReaderOver(data);
		w.WriteFrom(bits, data.EndPosition());
		return w;
	}

	std::vector<uint8_t> Bytes(const BitIOWriter& w)
	{
		// The last byte is taken whole even when the bits end inside it, so its unused bits are
		// compared too.
		const auto* p = reinterpret_cast<const uint8_t*>(w.GetSharedData()->m_Data);
		return std::vector<uint8_t>(p, p + w.EndPosition().BytesCeil());
	}
}

TEST(NetUpdateStringTableMessage, ReadWriteKeepsTheBlockBits)
{
	const StringTableUpdate block = StringTableBuilder::Update(64, { { "a" }, { "b", { 1, 2 } } });
	struct Case
	{
		const char* name;
		bool longForm;
		uint32_t count;
		uint32_t expectedChanged;
		bool sameBits;
	};
	const Case cases[] = {
		{ "several entries", true, 2, 2, true },
		{ "short form", false, 0, 1, false }, // a block of two read as one; the bits stay
		{ "long form with 1 becomes short", true, 1, 1, false },
		{ "long form with 0 stays long", true, 0, 0, true },
	};
	for (const Case& c : cases)
	{
		const BitIOWriter in = Body(7, c.longForm, c.count, block);
		const NetUpdateStringTableMessage msg = Read(in);
		EXPECT_EQ(msg.m_TableId, 7) << c.name;
		EXPECT_EQ(msg.m_ChangedEntries, c.expectedChanged) << c.name;
		BitIOWriter out;
		msg.WriteElement(out);
		if (c.sameBits)
		{
			EXPECT_EQ(Bytes(out), Bytes(in)) << c.name;
		}
		// Holds even where the form changes: the long form with 1 loses its 16 count bits, but the
		// count and the block size read back the same.
		const NetUpdateStringTableMessage back = Read(out);
		EXPECT_EQ(back.m_ChangedEntries, msg.m_ChangedEntries) << c.name;
		EXPECT_EQ(back.m_Data.Size(), msg.m_Data.Size()) << c.name;
	}
	// The short form is a single 0 bit after the table id.
	BitIOWriter out;
	Read(Body(3, true, 1, block)).WriteElement(out);
	BitIOReader r = testbits::ReaderOver(out);
	EXPECT_EQ(r.ReadUBits(5), 3u);
	EXPECT_EQ(r.ReadUBits(1), 0u);
}

TEST(NetUpdateStringTableMessage, ApplyDecodesWithTheTablesCoding)
{
	// Creating a table must not raise this event: two tables are created before the first update,
	// yet the count after it is 1.
	struct Listener : IWorldEventListener
	{
		int updated = 0;
		void OnStringTableUpdated(const std::shared_ptr<StringTable>&) override { ++updated; }
	} listener;
	auto world = WorldState::Create();
	world->m_Events.AddListener(&listener);
	// Tables take slots in order of creation, so "first" is table 0 and "userinfo" is table 1, the
	// id given to Body below. Their codings differ, so decoding with the wrong table's coding
	// would show.
	StringTableBuilder::CreateMessage("first", 4, {})->ApplyWorldState(*world);
	StringTableBuilder::CreateMessage("userinfo", 32, {}, StringTableBuilder::FixedSize{ 2, 12 })
		->ApplyWorldState(*world);

	// The third value of an entry is its index; p2 gives none and follows at 5. The bytes of p1
	// form 0x1234, of which the fixed size keeps 12 bits: 0x234.
	const StringTableUpdate block =
		StringTableBuilder::Update(32, { { "p1", { 0x34, 0x12 }, 4 }, { "p2", { 0xFF, 0x0F } } },
			StringTableBuilder::FixedSize{ 2, 12 });
	NetUpdateStringTableMessage msg = Read(Body(1, true, 2, block));
	ConsoleCapture out;
	PrintFlagsGuard flags({ .stringTables = true });
	msg.ApplyWorldState(*world);
	const auto& table = *world->m_StringTables[1];
	EXPECT_EQ(table.GetEntry(4).m_String, "p1");
	EXPECT_EQ(table.GetEntry(5).m_String, "p2");
	EXPECT_EQ(UserDataSize(table.GetEntry(5).m_UserData), FromBits(12));
	EXPECT_EQ(UserDataView(table.GetEntry(4).m_UserData).ReadUBits(12), 0x234u);
	EXPECT_EQ(listener.updated, 1);
	EXPECT_EQ(out.Out(), "\tentry 4: \"p1\" (userData: 1:4)\n\tentry 5: \"p2\" (userData: 1:4)\n");

	// A block supplied as decoded entries is applied and written as such.
	const auto supplied = StringTableBuilder::UpdateMessage(0, 4, { { "x", {}, 3 } });
	supplied->ApplyWorldState(*world);
	EXPECT_EQ(world->m_StringTables[0]->GetEntry(3).m_String, "x");
	EXPECT_EQ(listener.updated, 2);
	BitIOWriter w;
	supplied->WriteElement(w);
	NetUpdateStringTableMessage back = Read(w);
	EXPECT_EQ(back.m_ChangedEntries, 1u);
	// Emptied first, so that the string found afterwards can only come from the message read back.
	world->m_StringTables[0]->SetString(3, {});
	back.ApplyWorldState(*world);
	EXPECT_EQ(world->m_StringTables[0]->GetEntry(3).m_String, "x");

	world->m_Events.RemoveListener(&listener);
}

TEST(NetUpdateStringTableMessage, EmptySlotIsMalformed)
{
	auto world = WorldState::Create();
	StringTableBuilder::CreateMessage("only", 4, {})->ApplyWorldState(*world);
	// Reading succeeds although only table 0 exists; the error comes from applying.
	NetUpdateStringTableMessage msg = Read(Body(1, false, 0, StringTableBuilder::Update(4, { { "a" } })));
	try
	{
		msg.ApplyWorldState(*world);
		FAIL() << "no exception";
	}
	catch (const ParseException& e)
	{
		EXPECT_STREQ(e.what(), "svc_UpdateStringTable for empty string table slot 1 (1 tables created)");
	}
}

TEST(NetUpdateStringTableMessage, DescribeAndTruncation)
{
	const NetUpdateStringTableMessage msg = Read(Body(12, true, 3,
		StringTableBuilder::Update(64, { { "aaaaaaaa" }, { "b" }, { "c" } })));
	std::ostringstream os;
	msg.Describe(os);
	const uint64_t bytes = msg.m_Data.Size().BytesCeil();
	EXPECT_EQ(os.str(), "svc_UpdateStringTable: table 12, changed 3, bytes " + std::to_string(bytes));

	BitIOWriter cut;
	cut.WriteUBits(1, 5);
	cut.WriteUBits(0, 1);
	cut.WriteUBits(500, 20); // 500 bits announced, none there
	BitIOReader r = testbits::ReaderOver(cut);
	NetUpdateStringTableMessage broken;
	EXPECT_THROW(broken.ReadElement(r), MalformedDemo);
}
