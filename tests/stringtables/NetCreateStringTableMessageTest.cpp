/*
 * Reads, writes, applies and describes svc_CreateStringTable messages built by StringTableBuilder.
 * Bodies go through ReadBody(), which can place them at an unaligned bit position and expects the
 * reader to end on their last bit. The error tests instead damage the compressed data field on its
 * own, wrap it in an otherwise valid body and compare the exception's text. The world tests apply
 * a series of messages to one WorldState, so their checks depend on the order in which the tables
 * were created.
 */
#include "StringTableBuilder.h"
#include "support/Bits.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "bitio/ParseException.h"
#include "stringtables/BitIOReaderSource.h"
#include "stringtables/NetCreateStringTableMessage.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace demomend;

namespace
{
	using Entry = StringTableBuilder::Entry;

	// Reads a message body that starts `offset` bits into its buffer.
	NetCreateStringTableMessage ReadBody(const BitIOWriter& body, unsigned offset = 0)
	{
		// Puts `offset` filler bits in front, so the body's fields need not start on a byte: with
		// 3, the bits 101 come first and the body begins at bit 3. With 0 no filler is written.
		BitIOWriter shifted;
		shifted.WriteUBits(0x5, offset);
		BitIOReader bits = testbits::ReaderOver(body);
		shifted.WriteFrom(bits, body.Size());
		BitIOReader r = testbits::ReaderOver(shifted);
		r.Seek(FromBits(offset), demomend::Seek::Start);
		NetCreateStringTableMessage msg;
		msg.ReadElement(r);
		// Bits left over would mean that a field was read too short, which in a real packet would
		// misplace whatever follows the message.
		EXPECT_EQ(r.RemainingBits(), 0u);
		return msg;
	}

	// Four entries that take different paths: with user data, without, with an empty name, and
	// with an explicit index 10 after the implied 0, 1 and 2. The count stays 4 even though the
	// highest index is 10.
	std::vector<Entry> SomeEntries()
	{
		return { { "models/a.model", { 1, 2, 3 } }, { "models/b.model", {} }, { "", {} },
			{ "sound/x.wav", { 9 }, 10 } };
	}

	// Compares indices, names and user data sizes. The size check comes first and is fatal,
	// because the loop indexes both lists by the length of the first.
	void ExpectSameEntries(const StringTableUpdate& a, const StringTableUpdate& b)
	{
		ASSERT_EQ(a.m_EntryList.size(), b.m_EntryList.size());
		for (size_t i = 0; i < a.m_EntryList.size(); ++i)
		{
			EXPECT_EQ(a.m_EntryList[i].m_Index, b.m_EntryList[i].m_Index) << i;
			EXPECT_EQ(a.m_EntryList[i].m_String, b.m_EntryList[i].m_String) << i;
			EXPECT_EQ(UserDataSize(a.m_EntryList[i].m_UserData), UserDataSize(b.m_EntryList[i].m_UserData)) << i;
		}
	}

	// The compressed data field of a block, to be tampered with.
	BitIOWriter CompressedData(const std::vector<Entry>& entries)
	{
		return StringTableBuilder::CreateMessage("t", 64, entries)->Compress();
	}

	// Returns the text of the exception that reading throws, or "no exception", so input that is
	// wrongly accepted shows up as a plain mismatch. `entryCount` goes into the body's own count
	// field; the default of 4 fits SomeEntries(), which leaves the data field as the only thing
	// wrong.
	std::string ReadError(const BitIOWriter& data, uint32_t entryCount = 4)
	{
		const BitIOWriter body = StringTableBuilder::CreateMessageBody("t", 64, entryCount, data, true);
		try
		{
			ReadBody(body);
		}
		catch (const std::exception& e)
		{
			return e.what();
		}
		return "no exception";
	}
}

TEST(NetCreateStringTableMessage, UncompressedIsWrittenBackCompressed)
{
	for (unsigned offset : { 0u, 3u })
	{
		const BitIOWriter body = StringTableBuilder::CreateMessageBody("models", 64, SomeEntries(), false);
		const NetCreateStringTableMessage msg = ReadBody(body, offset);
		EXPECT_FALSE(msg.m_WasDataCompressed);
		EXPECT_EQ(msg.m_TableName, "models");
		EXPECT_FALSE(msg.m_ColonPrefixed);
		EXPECT_EQ(msg.m_MaxEntries, 64u);
		EXPECT_EQ(msg.m_Entries, 4u);
		// Fatal, since the following lines dereference the update.
		ASSERT_TRUE(msg.m_Update);
		ExpectSameEntries(*msg.m_Update, StringTableBuilder::Update(64, SomeEntries()));

		BitIOWriter out;
		msg.WriteElement(out);
		const NetCreateStringTableMessage again = ReadBody(out, offset);
		EXPECT_TRUE(again.m_WasDataCompressed);
		ExpectSameEntries(*again.m_Update, *msg.m_Update);

		// A compressed message written back reproduces itself.
		BitIOWriter twice;
		again.WriteElement(twice);
		// The lengths must agree before the comparison below, which takes its byte count from
		// `out` alone.
		ASSERT_EQ(twice.EndPosition(), out.EndPosition());
		EXPECT_EQ(0, std::memcmp(twice.GetSharedData()->m_Data, out.GetSharedData()->m_Data, out.EndPosition().m_Bytes));
	}
}

TEST(NetCreateStringTableMessage, ColonPrefixAndFixedSizes)
{
	BitIOWriter body;
	// The prefix is a single byte ahead of the ordinary body. It must not end up in the table's
	// name, so it is recorded in m_ColonPrefixed.
	body.WriteUBits(':', 8);
	const BitIOWriter rest = StringTableBuilder::CreateMessageBody(
		"userinfo", 1, { { "p", { 0xAA, 0xBB } } }, true, StringTableBuilder::FixedSize{ 2, 12 });
	BitIOReader bits = testbits::ReaderOver(rest);
	body.WriteFrom(bits, rest.EndPosition());

	const NetCreateStringTableMessage msg = ReadBody(body);
	EXPECT_TRUE(msg.m_ColonPrefixed);
	EXPECT_EQ(msg.m_TableName, "userinfo");
	EXPECT_EQ(msg.m_UserDataSize, 2u);
	EXPECT_EQ(msg.m_UserDataSizeBits, 12);
	ASSERT_EQ(msg.m_Update->m_EntryList.size(), 1u);
	// The fixed size in bits decides: the entry was given two bytes, 16 bits, but only 12 are
	// stored.
	EXPECT_EQ(UserDataSize(msg.m_Update->m_EntryList[0].m_UserData), FromBits(12));

	// Capacity 1: the entry count takes one bit.
	BitIOReader r = testbits::ReaderOver(body);
	// Skips the colon (8 bits), "userinfo" with its terminator (9 * 8 = 72) and the 16-bit
	// capacity, which puts the entry count at bit 96.
	r.Seek(FromBits(8 + 9 * 8 + 16), demomend::Seek::Start);
	EXPECT_EQ(r.ReadUBits(1), 1u);

	BitIOWriter out;
	msg.WriteElement(out);
	EXPECT_EQ(testbits::ReaderOver(out).ReadUBits(8), uint64_t(':'));
	const NetCreateStringTableMessage again = ReadBody(out);
	EXPECT_TRUE(again.m_ColonPrefixed);
	EXPECT_EQ(again.m_TableName, "userinfo");
	EXPECT_EQ(again.m_UserDataSizeBits, 12);
	ExpectSameEntries(*again.m_Update, *msg.m_Update);
}

TEST(NetCreateStringTableMessage, LargeBlockAtAnAlignment)
{
	// A block far larger than the source's window, at an odd bit offset.
	std::mt19937 rng(7);
	std::vector<Entry> entries;
	for (int i = 0; i < 600; ++i)
	{
		// Random bytes hardly compress, so about 24000 bytes of user data keep the block large
		// after snappy too; the assertion on WindowSize below checks this. The fixed seed makes
		// each run build the same entries.
		std::vector<uint8_t> data(40);
		for (uint8_t& b : data)
			b = static_cast<uint8_t>(rng());
		entries.push_back({ std::string("entry/").append(std::to_string(rng())), data });
	}
	const BitIOWriter body = StringTableBuilder::CreateMessageBody("big", 1024, entries, true);
	ASSERT_GT(body.EndPosition().m_Bytes, 3 * BitIOReaderSource::WindowSize);
	const NetCreateStringTableMessage msg = ReadBody(body, 5);
	ExpectSameEntries(*msg.m_Update, StringTableBuilder::Update(1024, entries));
	// ExpectSameEntries() looks only at user data sizes, so this reads a real byte from the last
	// entry, which lies at the far end of the block.
	EXPECT_EQ(UserDataView(msg.m_Update->m_EntryList[599].m_UserData).ReadUBits(8), entries[599].m_UserData[0]);
}

// The data field holds the uncompressed size at bit 0, the byte count at bit 32, the magic at bit
// 64 and the snappy stream from bit 96. The byte count includes the four bytes of the magic. Each
// case overwrites one of these in place and leaves the others valid, so the expected message
// belongs to that one check.
TEST(NetCreateStringTableMessage, CompressedDataErrors)
{
	const std::vector<Entry> entries = SomeEntries();
	struct Case
	{
		const char* name;
		void (*tamper)(BitIOWriter&);
		const char* message;
	};
	const Case cases[] = {
		{ "bad magic", [](BitIOWriter& d) { d.Seek(FromBits(64 + 24), demomend::Seek::Set); d.WriteUBits('Q', 8); },
			"Unknown format for compressed stringtable" },
		{ "declared size differs", [](BitIOWriter& d) {
			 d.Seek(BitPosition(), demomend::Seek::Set);
			 // Reads the true size before it is overwritten with one more; the length inside the
			 // snappy stream stays as it was, so the two disagree.
			 BitIOReader r = testbits::ReaderOver(d);
			 d.WriteUBits(r.ReadUBits(32) + 1, 32);
		 },
			"Uncompressed length reported by snappy does not match that reported by game" },
		{ "byte count reaches past the data", [](BitIOWriter& d) {
			 d.Seek(FromBits(32), demomend::Seek::Set);
			 d.WriteUBits(100000, 32);
		 },
			"endPos must be in the range [startPos, EndPosition()]" },
		{ "byte count below the magic", [](BitIOWriter& d) {
			 d.Seek(FromBits(32), demomend::Seek::Set);
			 d.WriteUBits(2, 32);
		 },
			"Compressed stringtable byte count 2 does not cover its own magic" },
		{ "bad length prefix", [](BitIOWriter& d) {
			 // Five continuation bytes: no valid snappy length.
			 d.Seek(FromBits(96), demomend::Seek::Set);
			 for (int i = 0; i < 5; ++i)
				 d.WriteUBits(0xFF, 8);
		 },
			"Failed to snappy::GetUncompressedLength() on stringtable" },
		{ "corrupt payload", [](BitIOWriter& d) {
			 // A copy element reaching back before the start of the output.
			 BitIOReader r = testbits::ReaderOver(d);
			 r.Seek(FromBits(96), demomend::Seek::Set);
			 const uint64_t prefix = r.ReadUBits(8);
			 // Below 0x80 the length prefix is a single byte, so the first element's tag is at bit
			 // 104. With a longer prefix the writes below would damage the length and not the
			 // element.
			 ASSERT_LT(prefix, 0x80u);
			 d.Seek(FromBits(104), demomend::Seek::Set);
			 d.WriteUBits(0x02 | (3 << 2), 8); // copy, 2-byte offset, length 4
			 d.WriteUBits(0xFFFF, 16);
		 },
			"Failed to decompress snappy data" },
	};
	for (const Case& c : cases)
	{
		// A fresh block for each case, so that one case's damage does not carry over into the
		// next.
		BitIOWriter data = CompressedData(entries);
		c.tamper(data);
		EXPECT_EQ(ReadError(data), c.message) << c.name;
	}
}

TEST(NetCreateStringTableMessage, DeclaredSizeBeyondWhatTheBytesCanHold)
{
	// Both sizes agree on 1 GB, but ten bytes cannot expand to it: refused
	// before anything is allocated.
	BitIOWriter data;
	const uint32_t huge = 1u << 30;
	data.WriteUBits(huge, 32);
	data.WriteUBits(4 + 10, 32);
	data.WriteBytes("SNAP", 4);
	// Writes the size as a snappy length, seven bits at a time with the lowest first, and the top
	// bit set while more follow: 1 << 30 becomes 80 80 80 80 04.
	for (uint32_t v = huge; ; v >>= 7)
	{
		data.WriteUBits((v & 0x7F) | (v >= 0x80 ? 0x80 : 0), 8);
		if (v < 0x80)
			break;
	}
	// The three fields take 12 bytes and the length 5, so five zero bytes bring the total to 22,
	// the ten bytes of stream promised by the byte count.
	while (data.EndPosition().m_Bytes < 4 + 4 + 4 + 10)
		data.WriteUBits(0, 8);
	EXPECT_EQ(ReadError(data, 0), "Failed to decompress snappy data");
}

TEST(NetCreateStringTableMessage, ApplyCreatesOrFillsTables)
{
	struct Listener : IWorldEventListener
	{
		std::vector<std::string> events;
		void OnStringTableCreated(const std::shared_ptr<StringTable>& t) override { events.push_back("created " + t->m_Name); }
		void OnStringTableUpdated(const std::shared_ptr<StringTable>& t) override { events.push_back("updated " + t->m_Name); }
	} listener;
	auto world = WorldState::Create();
	world->m_Events.AddListener(&listener);

	StringTableBuilder::CreateMessage("files", 8, { { "a" } })->ApplyWorldState(*world);
	StringTableBuilder::CreateMessage("userinfo", 64, { { "b" }, { "c" } }, StringTableBuilder::FixedSize{ 1, 8 })
		->ApplyWorldState(*world);
	ASSERT_EQ(world->m_StringTableCount, 2);
	// The checks after the later messages go through this same pointer, which shows that the table
	// is filled in place and not replaced by a new one.
	const auto userinfo = world->m_StringTables[1];
	EXPECT_EQ(userinfo->m_Name, "userinfo");
	EXPECT_EQ(userinfo->m_MaxEntries, 64u);
	EXPECT_EQ(userinfo->m_Entries.size(), 2u); // only the written entries are stored
	EXPECT_EQ(userinfo->m_UserDataSizeBits, 8);
	EXPECT_EQ(userinfo->GetEntry(1).m_String, "c");
	EXPECT_EQ(userinfo->m_World.lock(), world);

	// The same name again fills the existing table, which keeps its sizing.
	StringTableBuilder::CreateMessage("userinfo", 16, { { "d", {}, 5 } })->ApplyWorldState(*world);
	EXPECT_EQ(world->m_StringTableCount, 2);
	EXPECT_EQ(userinfo->m_MaxEntries, 64u);
	EXPECT_EQ(userinfo->GetEntry(5).m_String, "d");
	EXPECT_EQ(userinfo->GetEntry(1).m_String, "c");
	// Exact, case-sensitive names.
	StringTableBuilder::CreateMessage("UserInfo", 4, {})->ApplyWorldState(*world);
	EXPECT_EQ(world->m_StringTableCount, 3);

	// Applying a message reports either a creation or an update, not both, and a table without
	// entries is still reported as created.
	const std::vector<std::string> expected = { "created files", "created userinfo", "updated userinfo",
		"created UserInfo" };
	EXPECT_EQ(listener.events, expected);
	world->m_Events.RemoveListener(&listener);
}

// Thirty-two tables of the largest capacity cost a few bytes of a file; their
// memory follows the entries written, not the slots claimed.
TEST(NetCreateStringTableMessage, LargeCapacitiesTakeMemoryOnlyForWrittenEntries)
{
	auto world = WorldState::Create();
	for (int i = 0; i < 32; ++i)
		StringTableBuilder::CreateMessage("t" + std::to_string(i), 65535, { { "x", {}, 65534 } })
			->ApplyWorldState(*world);
	ASSERT_EQ(world->m_StringTableCount, 32);
	for (int i = 0; i < 32; ++i)
	{
		// The one entry sits in 65534, the last slot of a capacity of 65535. Storage sized by
		// capacity would need over two million slots for the 32 tables.
		EXPECT_EQ(world->m_StringTables[i]->m_Entries.size(), 1u) << i;
		EXPECT_EQ(world->m_StringTables[i]->GetEntry(65534).m_String, "x") << i;
	}
}

TEST(NetCreateStringTableMessage, ThirtyThirdTableIsMalformed)
{
	auto world = WorldState::Create();
	for (int i = 0; i < 32; ++i)
		StringTableBuilder::CreateMessage(std::string("t").append(std::to_string(i)), 4, {})->ApplyWorldState(*world);
	EXPECT_EQ(world->m_StringTableCount, 32);
	try
	{
		StringTableBuilder::CreateMessage("t32", 4, {})->ApplyWorldState(*world);
		FAIL() << "no exception";
	}
	catch (const ParseException& e)
	{
		// The number in the message counts from one: 32 tables exist, so the refused one is number
		// 33 although its name is "t32".
		EXPECT_STREQ(e.what(), "svc_CreateStringTable for table \"t32\" would be string table 33, but a world holds at most 32");
	}
	// An existing name still works with all slots filled.
	StringTableBuilder::CreateMessage("t31", 4, { { "x" } })->ApplyWorldState(*world);
	// The limit applies to new names only, so the lookup by name has to come before the check for
	// a free slot.
	EXPECT_EQ(world->m_StringTables[31]->GetEntry(0).m_String, "x");
}

TEST(NetCreateStringTableMessage, Describe)
{
	const NetCreateStringTableMessage plain =
		ReadBody(StringTableBuilder::CreateMessageBody("models", 64, SomeEntries(), false));
	std::ostringstream os;
	plain.Describe(os);
	// The size is in bits and is rounded up to whole bytes. The "entries 64" expected below is the
	// capacity, not the four entries written.
	const uint64_t bytes = plain.m_Data.Size().BytesCeil();
	EXPECT_EQ(os.str(), "svc_CreateStringTable: table models, entries 64, bytes " + std::to_string(bytes) +
		" userdatasize (null), userdatabits (null)");

	const NetCreateStringTableMessage fixed = ReadBody(StringTableBuilder::CreateMessageBody(
		"userinfo", 256, {}, true, StringTableBuilder::FixedSize{ 140, 9 }));
	std::ostringstream os2;
	fixed.Describe(os2);
	// Compares only the end of the text, because the byte count before it depends on how the block
	// was compressed.
	EXPECT_EQ(os2.str().substr(os2.str().find(" userdatasize")), " userdatasize 140, userdatabits 9");
}
