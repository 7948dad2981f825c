/*
 * Checks string table snapshots in three ways: read from a bit stream, written back, and applied
 * to a world's tables. StringTableBuilder makes the input bodies, Read parses one and requires
 * that it is used up, and Bytes and Strings turn results into comparable lists. Writing is not a
 * plain copy of the input, as tables are sorted and merged, so the expected bytes are often those
 * of a second, normalised body. Applying needs tables that a create message has already put in the
 * world.
 */
#include "StringTableBuilder.h"
#include "bitio/MalformedDemo.h"
#include "support/Bits.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "bitio/ParseException.h"
#include "demo/DemoStringTablesCommand.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

using namespace demomend;

namespace
{
	using Entry = StringTableBuilder::Entry;
	using RawTable = StringTableBuilder::RawTable;

	DemoStringTablesCommand Read(const BitIOWriter& body)
	{
		BitIOReader r = testbits::ReaderOver(body);
		DemoStringTablesCommand cmd;
		cmd.ReadElement(r);
		// Spare bytes inside the block count too: the reader must end where the block length says,
		// not after the last table it parsed.
		EXPECT_EQ(r.RemainingBits(), 0u);
		return cmd;
	}

	std::vector<uint8_t> Bytes(const BitIOWriter& w)
	{
		const auto* p = reinterpret_cast<const uint8_t*>(w.GetSharedData()->m_Data);
		// BytesCeil rounds up, so a last byte that is only partly filled is compared as well.
		return std::vector<uint8_t>(p, p + w.EndPosition().BytesCeil());
	}

	std::vector<std::string> Strings(const std::vector<StringTableEntry>& list)
	{
		std::vector<std::string> out;
		for (const StringTableEntry& e : list)
			out.push_back(e.m_String);
		return out;
	}
}

TEST(DemoStringTablesCommand, WritesTablesSortedWithClientEntriesMerged)
{
	const std::vector<RawTable> tables = {
		{ "userinfo", { { "0", { 1, 2, 3 } }, { "1" } }, std::vector<Entry>{ { "client", { 9 } } } },
		{ "instancebaseline", { { "5", { 0xAA } } }, std::nullopt },
		{ "userinfo", { { "late" } }, std::nullopt }, // a second table of one name joins the first
	};
	// The last argument adds 5 spare bytes after the tables, which the reader has to pass over and
	// the writer must not reproduce.
	const DemoStringTablesCommand cmd = Read(StringTableBuilder::SnapshotBody(1234, tables, 5));
	EXPECT_EQ(cmd.m_Tick, 1234u);
	ASSERT_EQ(cmd.m_Tables.size(), 2u);
	EXPECT_EQ(Strings(cmd.m_Tables.at("userinfo")), (std::vector<std::string>{ "0", "1", "client", "late" }));

	BitIOWriter out;
	cmd.WriteElement(out);
	const std::vector<RawTable> expected = {
		{ "instancebaseline", { { "5", { 0xAA } } }, std::nullopt },
		{ "userinfo", { { "0", { 1, 2, 3 } }, { "1" }, { "client", { 9 } }, { "late" } }, std::nullopt },
	};
	// Sorted, merged, client flag 0, spare bytes gone, length recomputed.
	EXPECT_EQ(Bytes(out), Bytes(StringTableBuilder::SnapshotBody(1234, expected)));
	// Reading the output again shows that moving the client entry into the main list kept its
	// place, before "late" from the second table.
	EXPECT_EQ(Strings(Read(out).m_Tables.at("userinfo")), Strings(cmd.m_Tables.at("userinfo")));
}

// A list longer than one count field holds (65,535 entries and client-side
// ones, or two tables of one name) is written as a full main list and a
// client-side list of the rest; past what the two hold, writing fails.
TEST(DemoStringTablesCommand, LongListsGoOnInTheClientSideList)
{
	const size_t max = DemoStringTablesCommand::MaxEntries;
	std::vector<Entry> main(max), client(10);
	// A named final entry shows that the order holds across the split; the other entries are all
	// alike and could not reveal a swap.
	client.back().m_String = "last";
	const DemoStringTablesCommand cmd = Read(StringTableBuilder::SnapshotBody(7, { { "t", main, client } }));
	ASSERT_EQ(cmd.m_Tables.at("t").size(), max + 10);

	BitIOWriter out;
	cmd.WriteElement(out);
	EXPECT_EQ(Bytes(out), Bytes(StringTableBuilder::SnapshotBody(7, { { "t", main, client } })));

	DemoStringTablesCommand tooLong;
	// The two lists hold 2 * 65,535 = 131,070 entries together, so this is one too many.
	tooLong.m_Tables["t"].resize(2 * max + 1);
	BitIOWriter refused;
	EXPECT_THROW(tooLong.WriteElement(refused), MalformedDemo);
}

TEST(DemoStringTablesCommand, SmallLayouts)
{
	struct Case
	{
		const char* name;
		// A plain function pointer is enough because the lambdas capture nothing; each body is
		// built only when its case runs.
		BitIOWriter (*body)();
		std::vector<uint8_t> out;
	};
	const Case cases[] = {
		{ "no tables", [] { return StringTableBuilder::SnapshotBody(7, {}); }, { 7, 0, 0, 0, 1, 0, 0, 0, 0 } },
		// A user data flag with a length of 0 is written back as no user data:
		// after "a", the flag 0 and the client flag 0 share one byte.
		{ "empty user data",
			[] {
				BitIOWriter raw;
				raw.WriteUBits(7, 32);
				// The block is 10 bytes: table count 1, name 2, entry count 2, "a" with its
				// terminator 2, then 1 + 16 + 1 = 18 bits padded to 3 bytes. Without the 16-bit
				// length the output needs only one byte for the flags, hence its length of 8.
				raw.WriteUBits(10, 32);
				raw.WriteUBits(1, 8);
				raw.WriteString("t");
				raw.WriteUBits(1, 16);
				raw.WriteString("a");
				raw.WriteUBits(1, 1);
				raw.WriteUBits(0, 16);
				raw.WriteUBits(0, 1);
				raw.PadToByte();
				return raw;
			},
			{ 7, 0, 0, 0, 8, 0, 0, 0, 1, 't', 0, 1, 0, 'a', 0, 0 } },
	};
	for (const Case& c : cases)
	{
		BitIOWriter out;
		Read(c.body()).WriteElement(out);
		EXPECT_EQ(Bytes(out), c.out) << c.name;
	}
}

TEST(DemoStringTablesCommand, WritesPartialBytesOfUserDataPadded)
{
	DemoStringTablesCommand cmd;
	// Nine bits are in use: all of 0xFF and the lowest bit of 0x01.
	cmd.m_Tables["t"].push_back({ "e", StringTableBuilder::UserData({ 0xFF, 0x01 }, 9) });
	BitIOWriter out;
	cmd.WriteElement(out);
	const DemoStringTablesCommand back = Read(out);
	const auto& entry = back.m_Tables.at("t").at(0);
	// The size is stored in whole bytes, so 9 bits come back as 2 bytes, with the upper 7 bits of
	// the second one zero.
	EXPECT_EQ(UserDataSize(entry.m_UserData), BitPosition(2, 0));
	EXPECT_EQ(UserDataView(entry.m_UserData).ReadUBits(16), 0x01FFu);
}

TEST(DemoStringTablesCommand, TruncatedSnapshotsFail)
{
	const BitIOWriter good = StringTableBuilder::SnapshotBody(1, { { "t", { { "abc", { 1, 2, 3, 4 } } }, std::nullopt } });
	const uint64_t size = good.EndPosition().m_Bytes;
	struct Case
	{
		const char* name;
		uint64_t cut;          // bytes kept
		uint32_t length;       // block length written in the header
		const char* message;
	};
	// Except in the first case, the length matches the bytes kept after the 8-byte header (size -
	// 10 is size - 2 less 8), so the failure comes from the field being read and not from the
	// block's own range check.
	const Case cases[] = {
		{ "length past the data", size, 1000, "endPos must be in the range [startPos, EndPosition()]" },
		{ "no table count", 8, 0,
			"void __cdecl BitIOReader::Read<unsigned char,void>(unsigned char &,unsigned char): Attempted to read beyond the end" },
		{ "entry count cut", 8 + 3, 3,
			"void __cdecl BitIOReader::Read<unsigned short,void>(unsigned short &,unsigned char): Attempted to read beyond the end" },
		{ "user data cut", size - 2, uint32_t(size - 10), "endPos must be in the range [startPos, EndPosition()]" },
	};
	for (const Case& c : cases)
	{
		BitIOWriter body;
		BitIOReader r = testbits::ReaderOver(good);
		body.WriteFrom(r, BitPosition(c.cut, 0));
		// The length follows the 32-bit tick, so seeking to bit 32 replaces it in place and leaves
		// the tick and the kept bytes as they were.
		body.Seek(FromBits(32), demomend::Seek::Set);
		body.WriteUBits(c.length, 32);
		BitIOReader in = testbits::ReaderOver(body);
		DemoStringTablesCommand cmd;
		try
		{
			cmd.ReadElement(in);
			// Does not stop the loop, so the remaining cases still run.
			ADD_FAILURE() << c.name << ": no exception";
		}
		catch (const MalformedDemo& e)
		{
			EXPECT_STREQ(e.what(), c.message) << c.name;
		}
	}
}

TEST(DemoStringTablesCommand, ApplyOverwritesTheWorldsTables)
{
	auto world = WorldState::Create();
	StringTableBuilder::CreateMessage("userinfo", 64, { { "a" }, { "b" }, { "c" }, { "d" }, { "e" } })
		->ApplyWorldState(*world);
	// Fills the last slot of the 64, so that clearing only the five entries from the create
	// message would be noticed.
	world->m_StringTables[0]->SetString(63, "last");

	auto cmd = StringTableBuilder::Snapshot(50, { { "userinfo", { { "x", { 1 } }, { "y" }, { "z" } } } });
	cmd->ApplyWorldState(*world);
	EXPECT_EQ(world->m_DemoTick, 50);
	const StringTable& table = *world->m_StringTables[0];
	EXPECT_EQ(table.GetEntry(0).m_String, "x");
	EXPECT_EQ(UserDataSize(table.GetEntry(0).m_UserData), BitPosition(1, 0));
	EXPECT_EQ(table.GetEntry(2).m_String, "z");
	// The snapshot lists three entries, so slots 3 and 4, filled before, and slot 63 must now read
	// as empty.
	for (uint32_t i = 3; i < 64; ++i)
	{
		EXPECT_EQ(table.GetEntry(i).m_String, "") << i;
		EXPECT_EQ(UserDataSize(table.GetEntry(i).m_UserData), BitPosition()) << i;
	}
	EXPECT_EQ(table.m_Entries.size(), 3u); // the cleared entries take no memory
}

TEST(DemoStringTablesCommand, ApplySkipsUnknownTablesAndRejectsOverfullOnes)
{
	auto world = WorldState::Create();
	StringTableBuilder::CreateMessage("small", 2, {})->ApplyWorldState(*world);

	// The unknown table comes first, so finding "b" in "small" afterwards proves that the warning
	// did not end the work.
	auto unknown = StringTableBuilder::Snapshot(1, { { "nosuchtable", { { "a" } } }, { "small", { { "b" } } } });
	ConsoleCapture out;
	unknown->ApplyWorldState(*world);
	EXPECT_EQ(out.Out(),
		"Warning: dem_stringtables snapshot has table \"nosuchtable\", which the demo never created; its entries are "
		"not applied\n");
	EXPECT_EQ(world->m_StringTables[0]->GetEntry(0).m_String, "b");

	// Three entries against a capacity of 2 must throw, unlike an unknown table, which only warns.
	auto overfull = StringTableBuilder::Snapshot(1, { { "small", { { "a" }, { "b" }, { "c" } } } });
	try
	{
		overfull->ApplyWorldState(*world);
		FAIL() << "no exception";
	}
	catch (const ParseException& e)
	{
		EXPECT_STREQ(e.what(), "dem_stringtables snapshot lists 3 entries for table \"small\", which holds only 2");
	}
}

TEST(DemoStringTablesCommand, TraceUnderPrintDemo)
{
	const BitIOWriter body = StringTableBuilder::SnapshotBody(1, {});
	ConsoleCapture out;
	PrintFlagsGuard flags({ .demo = true });
	Read(body);
	// 72 is the bit position after the whole body: tick 32, length 32 and a table count of 8 bits,
	// the one byte the length reports. Raw output is compared so that the colour codes are checked
	// too.
	EXPECT_EQ(out.Raw(), "\x1b[0m\x1b[95m72 \x1b[92m dem_stringtables: length 1\x1b[0m\n");
}
