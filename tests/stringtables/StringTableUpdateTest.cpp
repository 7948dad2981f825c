/*
 * Checks the coding of a block of string table entries in both directions, and its application to
 * a table. Some tests write the fields bit by bit and compare what the reader makes of them;
 * others fill an entry list, write it and read it back, or compare the written bits with an
 * expected sequence. Reader and writer share two running states that must stay in step: the last
 * index, which an increment bit advances, and the window of remembered strings, from which a new
 * string can take its first characters. A block does not carry its capacity, entry count or user
 * data coding, so each reader must be constructed with the values the writer used.
 */
#include "StringTableBuilder.h"
#include "bitio/MalformedDemo.h"
#include "support/Bits.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "bitio/ParseException.h"
#include "stringtables/StringTable.h"
#include "stringtables/StringTableUpdate.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace demomend;

namespace
{
	using Entry = StringTableBuilder::Entry;

	// Bits after the last whole byte become one more, smaller value: 11 bits give a full byte and
	// then a value of 3 bits.
	std::vector<uint8_t> Bytes(const StringTableUserData& data)
	{
		BitIOReader r = UserDataView(data);
		std::vector<uint8_t> out;
		while (r.RemainingBits() >= 8)
			out.push_back(static_cast<uint8_t>(r.ReadUBits(8)));
		if (r.RemainingBits())
			out.push_back(static_cast<uint8_t>(r.ReadUBits(static_cast<uint8_t>(r.RemainingBits()))));
		return out;
	}

	// Reads a block of `count` entries with the given coding from a writer.
	StringTableUpdate ReadBlock(const BitIOWriter& w, uint32_t maxEntries, uint32_t count,
		std::optional<StringTableBuilder::FixedSize> fixed = {})
	{
		// The constructor takes the fixed size in bits before the size in bytes, the reverse of
		// the order in which FixedSize is filled. Without a fixed size both are 0.
		StringTableUpdate update(maxEntries, fixed.has_value(), fixed ? fixed->m_Bits : 0,
			fixed ? fixed->m_Bytes : 0, count);
		BitIOReader r = testbits::ReaderOver(w);
		update.ReadElement(r);
		return update;
	}
}

TEST(StringTableUpdate, EntryIndexWidth)
{
	// The width is log2 of the capacity rounded down, so 1000 gives 9 bits and 65535 gives 15.
	// Capacity 0 has no logarithm and also gives 0 bits.
	const std::pair<uint32_t, uint8_t> cases[] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 64, 6 }, { 1000, 9 },
		{ 1024, 10 }, { 2048, 11 }, { 65535, 15 } };
	for (auto [max, bits] : cases)
		EXPECT_EQ(StringTableUpdate::EntryIndexBits(max), bits) << max;
}

TEST(StringTableUpdate, ReadsExplicitAndIncrementedIndices)
{
	// Capacity 64: 6-bit explicit indices.
	BitIOWriter w;
	// The index argument counts only when increment is false; otherwise no index bits are written.
	auto entry = [&](bool increment, uint32_t index, const char* text) {
		w.WriteUBits(increment, 1);
		if (!increment)
			w.WriteUBits(index, 6);
		w.WriteUBits(1, 1); // has string
		w.WriteUBits(0, 1); // no history
		w.WriteString(text);
		w.WriteUBits(0, 1); // no user data
	};
	entry(true, 0, "first"); // the first increment gives index 0
	// An explicit index resets the running one: 10 makes the next increment 11. Indices may also
	// go backwards, as the last entry does with 3.
	entry(false, 10, "ten");
	entry(true, 0, "eleven");
	entry(false, 3, "three");

	const StringTableUpdate update = ReadBlock(w, 64, 4);
	ASSERT_EQ(update.m_EntryList.size(), 4u);
	const int32_t indices[] = { 0, 10, 11, 3 };
	const char* strings[] = { "first", "ten", "eleven", "three" };
	for (size_t i = 0; i < 4; ++i)
	{
		EXPECT_EQ(update.m_EntryList[i].m_Index, indices[i]);
		EXPECT_EQ(update.m_EntryList[i].m_String, strings[i]);
	}
}

TEST(StringTableUpdate, CapacityOneHasZeroBitIndex)
{
	BitIOWriter w;
	// With no bits for the index, the whole entry is three bits long and the index can only be 0.
	w.WriteUBits(0, 1); // explicit index of 0 bits
	w.WriteUBits(0, 1); // no string
	w.WriteUBits(0, 1); // no user data
	const StringTableUpdate update = ReadBlock(w, 1, 1);
	ASSERT_EQ(update.m_EntryList.size(), 1u);
	EXPECT_EQ(update.m_EntryList[0].m_Index, 0);
	EXPECT_EQ(update.m_EntryList[0].m_String, "");
}

TEST(StringTableUpdate, HistoryReferencesCopyAtMostTheRememberedString)
{
	BitIOWriter w;
	auto plain = [&](const char* text) {
		w.WriteUBits(1, 1);
		w.WriteUBits(1, 1);
		w.WriteUBits(0, 1);
		w.WriteString(text);
		w.WriteUBits(0, 1);
	};
	// The position counts from the oldest remembered string, and the prefix is the number of
	// characters taken from it before the rest is appended. Both have 5 bits, so neither can
	// exceed 31.
	auto fromHistory = [&](unsigned position, unsigned prefix, const char* rest) {
		w.WriteUBits(1, 1);
		w.WriteUBits(1, 1);
		w.WriteUBits(1, 1);
		w.WriteUBits(position, 5);
		w.WriteUBits(prefix, 5);
		w.WriteString(rest);
		w.WriteUBits(0, 1);
	};
	plain("models/player.model");
	plain("abc");
	fromHistory(0, 7, "weapon.model"); // short prefix of the oldest
	fromHistory(1, 20, "def");       // prefix longer than "abc": all of it
	// Position 2 is the string built by the first reference, "models/weapon.model": what is
	// remembered is the finished string, not the part that was written. Its 19 characters are
	// fewer than 31, so all are taken.
	fromHistory(2, 31, "");          // the whole of a remembered string

	const StringTableUpdate update = ReadBlock(w, 16, 5);
	ASSERT_EQ(update.m_EntryList.size(), 5u);
	EXPECT_EQ(update.m_EntryList[2].m_String, "models/weapon.model");
	EXPECT_EQ(update.m_EntryList[3].m_String, "abcdef");
	EXPECT_EQ(update.m_EntryList[4].m_String, "models/weapon.model");
}

TEST(StringTableUpdate, HistoryRemembersTheLast32Strings)
{
	// Entries 0 to 32 are plain; the 33rd (index 32) still sees the first
	// string at position 0, since it is dropped only after that entry. The
	// 34th then finds the second string at position 0.
	BitIOWriter w;
	for (int i = 0; i < 33; ++i)
	{
		w.WriteUBits(1, 1);
		w.WriteUBits(1, 1);
		w.WriteUBits(0, 1);
		w.WriteString(std::string("s").append(std::to_string(i)));
		w.WriteUBits(0, 1);
	}
	w.WriteUBits(1, 1);
	w.WriteUBits(1, 1);
	w.WriteUBits(1, 1);
	w.WriteUBits(0, 5);
	// A prefix of 31 takes all of the two characters of "s1", so the result shows which string
	// stood at position 0.
	w.WriteUBits(31, 5);
	w.WriteString("x");
	w.WriteUBits(0, 1);

	const StringTableUpdate update = ReadBlock(w, 64, 34);
	EXPECT_EQ(update.m_EntryList[33].m_String, "s1x");

	// The writer follows the same window: the 34th entry's match with the
	// first string is gone, the one with the second is found.
	StringTableUpdate written = update;
	written.m_EntryList.resize(34);
	// A writer that still remembered the first string would refer to position 0 with prefix 2. The
	// reader has "s1" there by then, and the comparison below would fail.
	written.m_EntryList[33].m_String = "s0";
	BitIOWriter out;
	written.WriteElement(out);
	const StringTableUpdate back = ReadBlock(out, 64, 34);
	for (size_t i = 0; i < 34; ++i)
		EXPECT_EQ(back.m_EntryList[i].m_String, written.m_EntryList[i].m_String) << i;
}

TEST(StringTableUpdate, MalformedBlocksRaiseParseException)
{
	struct Case
	{
		const char* name;
		uint32_t maxEntries;
		uint32_t count;
		// The cases write raw bits, since these blocks are meant to break rules that the block
		// writer follows.
		void (*write)(BitIOWriter&);
		const char* message;
	};
	const Case cases[] = {
		{ "increment after the last slot", 8, 2,
			[](BitIOWriter& w) {
				// Explicit index 7 in 3 bits, without string or user data. The increment after it
				// gives 8, one past the last slot of a table of 8.
				w.WriteUBits(0, 1);
				w.WriteUBits(7, 3);
				w.WriteUBits(0, 2);
				w.WriteUBits(0b001, 3);
			},
			"Server sent bogus string index for stringtable" },
		{ "increment past capacity", 2, 3,
			[](BitIOWriter& w) {
				// The increments give 0, 1 and 2; with capacity 2 the third is out of range.
				for (int i = 0; i < 3; ++i)
					w.WriteUBits(0b001, 3); // increment, no string, no user data
			},
			"Server sent bogus string index for stringtable" },
		{ "history before any string", 8, 1,
			[](BitIOWriter& w) {
				w.WriteUBits(1, 1);
				// Fields go in from the lowest bit up: the first bit says that a string follows,
				// the second that it starts with a history reference.
				w.WriteUBits(0b11, 2);
				w.WriteUBits(0, 5);
				w.WriteUBits(3, 5);
				w.WriteString("x");
				w.WriteUBits(0, 1);
			},
			"String table entry refers to history position 0, but only 0 strings are remembered" },
		{ "history beyond the remembered strings", 8, 2,
			[](BitIOWriter& w) {
				w.WriteUBits(1, 1);
				w.WriteUBits(0b01, 2);
				w.WriteString("a");
				w.WriteUBits(0, 1);
				w.WriteUBits(1, 1);
				w.WriteUBits(0b11, 2);
				// Only "a" is remembered at this point, so position 0 is the one valid reference.
				w.WriteUBits(5, 5);
				w.WriteUBits(1, 5);
				w.WriteString("b");
				w.WriteUBits(0, 1);
			},
			"String table entry refers to history position 5, but only 1 strings are remembered" },
	};
	for (const Case& c : cases)
	{
		// At the end of a block the fields before a string are read one by
		// one; with more bits after them, from one look: both fail alike
		// and leave the reader at the same place.
		BitPosition failedAt[2];
		for (const bool padded : { false, true })
		{
			BitIOWriter w;
			c.write(w);
			// 64 more bits keep the reader on its single-look path up to the end of the entries;
			// the count stops it before it takes the padding for an entry.
			if (padded)
				w.WriteUBits(0, 64);
			StringTableUpdate update(c.maxEntries, false, 0, 0, c.count);
			BitIOReader r = testbits::ReaderOver(w);
			// Stays in place if nothing is thrown, so the comparison below fails with a readable
			// text.
			std::string message = "no ParseException";
			try
			{
				update.ReadElement(r);
			}
			catch (const ParseException& e)
			{
				message = e.what();
			}
			EXPECT_EQ(message, c.message) << c.name << (padded ? ", padded" : "");
			// The bool serves as the index: 0 without padding, 1 with it.
			failedAt[padded] = r.GetPosition();
		}
		EXPECT_EQ(failedAt[0], failedAt[1]) << c.name;
	}
}

// Blocks of random entries read back as written, at every place in the
// block: the fields before a string come from one look while 64 bits are
// left and one by one after that.
TEST(StringTableUpdate, RandomBlocksReadBackAsWritten)
{
	// The fixed seed repeats the same blocks on each run, so the round and entry in a failure
	// message can be found again.
	std::mt19937 rng(9);
	// Gives 0 to n - 1. n must not be 0, since n - 1 would wrap around to the largest size_t.
	const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
	for (int round = 0; round < 30; ++round)
	{
		const bool fixed = round % 3 == 0;
		const uint32_t maxEntries = uint32_t(2 + pick(5000));
		StringTableUpdate update(maxEntries, fixed, fixed ? 11 : 0, fixed ? 2 : 0, 0);
		std::vector<std::vector<uint8_t>> data;
		// Starts before the first slot, so that an increment on the first entry gives index 0.
		int32_t index = -1;
		for (size_t n = 1 + pick(80); n > 0; --n)
		{
			// An explicit index has floor(log2(capacity)) bits; the slots
			// above them are reached by increments.
			const size_t explicitRange = size_t(1) << StringTableUpdate::EntryIndexBits(maxEntries);
			// One time in three, or when the next slot would lie past the capacity, the index is
			// picked anew from those an explicit index can express. With capacity 1000 that is 0
			// to 511; slots 512 to 999 come from increments alone.
			index = pick(3) == 0 || index + 1 >= int32_t(maxEntries) ? int32_t(pick(explicitRange)) : index + 1;
			std::string text = std::string("folder/") + char('a' + pick(3));
			for (size_t k = pick(30); k > 0; --k)
				text += char('a' + pick(26));
			if (pick(8) == 0)
				text.clear();
			// Fixed: 11 bits; else none or one to five bytes.
			std::vector<uint8_t> bytes(fixed ? 2 : pick(2) ? 1 + pick(5) : 0);
			for (uint8_t& b : bytes)
				b = uint8_t(rng());
			// The second byte keeps 3 bits, because 8 + 3 = 11. Higher bits would not be written,
			// and the comparison with the bytes read back would fail.
			if (fixed)
				bytes[1] &= 0x07;
			BitIOWriter userData;
			// The first byte goes into the low 8 bits, which are written first, so that Bytes
			// returns the two in the same order.
			if (fixed)
				userData.WriteUBits(bytes[0] | (bytes[1] << 8), 11);
			else
				for (uint8_t b : bytes)
					userData.WriteUBits(b, 8);
			// The local text ends with this pass while the block is written after the loop, so the
			// entry gets the string that StoreString returns.
			update.m_EntryList.push_back({ index, update.StoreString(text),
				bytes.empty() ? StringTableUserData{} : StringTableUserData{ userData } });
			data.push_back(bytes);
		}
		// The constructor was given 0 because the number of entries was not yet known; it must
		// match the list before the block is written.
		update.m_NumEntries = uint32_t(update.m_EntryList.size());
		BitIOWriter w;
		update.WriteElement(w);

		const StringTableUpdate back =
			ReadBlock(w, maxEntries, update.m_NumEntries, fixed ? std::optional(StringTableBuilder::FixedSize{ 2, 11 }) : std::nullopt);
		ASSERT_EQ(back.m_EntryList.size(), update.m_EntryList.size()) << "round " << round;
		for (size_t i = 0; i < back.m_EntryList.size(); ++i)
		{
			const auto& got = back.m_EntryList[i];
			const auto& want = update.m_EntryList[i];
			ASSERT_EQ(got.m_Index, want.m_Index) << "round " << round << ", entry " << i;
			ASSERT_EQ(got.m_String, want.m_String) << "round " << round << ", entry " << i;
			ASSERT_EQ(UserDataSize(got.m_UserData), UserDataSize(want.m_UserData)) << "round " << round << ", entry " << i;
			ASSERT_EQ(Bytes(got.m_UserData), data[i]) << "round " << round << ", entry " << i;
		}
	}
}

TEST(StringTableUpdate, TruncatedBlockRaisesReaderError)
{
	BitIOWriter w;
	w.WriteUBits(1, 1);
	w.WriteUBits(0b01, 2);
	w.WriteString("abc");
	w.WriteUBits(1, 1);   // user data follows
	// The count of 40 can be read, but its bytes cannot. The failure is then the bit reader's
	// MalformedDemo, as the entry itself breaks no rule of the block.
	w.WriteUBits(40, 14); // 40 bytes, not there
	EXPECT_THROW(ReadBlock(w, 8, 1), MalformedDemo);
}

TEST(StringTableUpdate, UserDataRoundTrips)
{
	struct Case
	{
		const char* name;
		std::optional<StringTableBuilder::FixedSize> fixed;
		std::vector<Entry> entries;
	};
	// Entry "c" sets index 7 and "d" follows it, so the variable case mixes increments with an
	// explicit index. Its 300 bytes need more than 8 bits of the 14-bit byte count.
	const Case cases[] = {
		{ "variable", std::nullopt,
			{ { "a", { 1, 2, 3 } }, { "b", {} }, { "c", { 0xFF }, 7 }, { "d", std::vector<uint8_t>(300, 0x5A) } } },
		{ "fixed 10 bits", StringTableBuilder::FixedSize{ 2, 10 },
			{ { "x", { 0xAB, 0x03 } }, { "y", {} }, { "z", { 0x01, 0x02 } } } },
	};
	for (const Case& c : cases)
	{
		const StringTableUpdate update = StringTableBuilder::Update(64, c.entries, c.fixed);
		BitIOWriter w;
		update.WriteElement(w);
		const StringTableUpdate back = ReadBlock(w, 64, static_cast<uint32_t>(c.entries.size()), c.fixed);
		ASSERT_EQ(back.m_EntryList.size(), update.m_EntryList.size()) << c.name;
		for (size_t i = 0; i < back.m_EntryList.size(); ++i)
		{
			EXPECT_EQ(back.m_EntryList[i].m_Index, update.m_EntryList[i].m_Index) << c.name << i;
			EXPECT_EQ(back.m_EntryList[i].m_String, update.m_EntryList[i].m_String) << c.name << i;
			EXPECT_EQ(UserDataSize(back.m_EntryList[i].m_UserData), UserDataSize(update.m_EntryList[i].m_UserData))
				<< c.name << i;
			EXPECT_EQ(Bytes(back.m_EntryList[i].m_UserData), Bytes(update.m_EntryList[i].m_UserData)) << c.name << i;
		}
		// A re-read block written again is bit-identical.
		BitIOWriter again;
		back.WriteElement(again);
		// The lengths are compared in bits first: the memory comparison works on whole bytes and
		// could not tell apart two ends inside the same byte.
		ASSERT_EQ(again.EndPosition(), w.EndPosition()) << c.name;
		EXPECT_EQ(0, std::memcmp(again.GetSharedData()->m_Data, w.GetSharedData()->m_Data, w.EndPosition().BytesCeil()))
			<< c.name;
	}
}

TEST(StringTableUpdate, VariableUserDataIsPaddedToItsByteCount)
{
	StringTableUpdate update(8, false, 0, 0, 2);
	// 13 bits, all set. In the block they take two whole bytes, so three zero bits follow them and
	// the 16 bits read as 0x1FFF.
	update.m_EntryList.push_back({ 0, "a", StringTableBuilder::UserData({ 0xFF, 0x1F }, 13) });
	update.m_EntryList.push_back({ 1, "b", StringTableBuilder::UserData({ 0x42 }) });
	BitIOWriter w;
	update.WriteElement(w);

	BitIOReader r = testbits::ReaderOver(w);
	EXPECT_EQ(r.ReadUBits(3), 0b011u); // increment, string, no history
	EXPECT_EQ(r.ReadUBits(16), 'a');   // "a" and its zero byte
	EXPECT_EQ(r.ReadUBits(1), 1u);
	EXPECT_EQ(r.ReadUBits(14), 2u); // 13 bits count as 2 bytes
	EXPECT_EQ(r.ReadUBits(16), 0x1FFFu);

	// The next entry starts right after the two bytes.
	const StringTableUpdate back = ReadBlock(w, 8, 2);
	// If the first entry were written with 13 bits while its count said 2 bytes, the reader would
	// take three bits of this entry as user data and misread the rest.
	EXPECT_EQ(back.m_EntryList[1].m_String, "b");
	EXPECT_EQ(Bytes(back.m_EntryList[1].m_UserData), std::vector<uint8_t>{ 0x42 });
}

TEST(StringTableUpdate, WriterChoosesTheLongestOldestHistoryPrefix)
{
	const std::string long40(40, 'q');
	struct Case
	{
		const char* name;
		std::vector<std::string> strings;
		bool usesHistory;
		unsigned position;
		unsigned prefix;
		std::string rest;
	};
	// Each case is judged by its last string alone. In "longest wins", "abcZ" shares 2 characters
	// with "abX" and 3 with "abcdY", so position 1 and prefix 3 are written, followed by "Z".
	const Case cases[] = {
		{ "no common prefix", { "abc", "xyz" }, false, 0, 0, "xyz" },
		{ "longest wins", { "abX", "abcdY", "abcZ" }, true, 1, 3, "Z" },
		{ "oldest among equals", { "abc1", "abc2", "abc3" }, true, 0, 3, "3" },
		{ "31-character cut", { long40, long40 }, true, 0, 31, std::string(9, 'q') },
		{ "full match of a short string", { "abc", "abc" }, true, 0, 3, "" },
		{ "each longer one wins in turn", { "abX", "abcdY", "abcdeQ", "abcdeZ" }, true, 2, 5, "Z" },
		{ "shorter ones after the best", { "abcdefgh", "abc", "abcdeX", "abcdefgX" }, true, 0, 7, "X" },
		{ "equal up to the best, then longer", { "abcdQ", "abcdX", "abcdefY", "abcdefZ" }, true, 2, 6, "Z" },
		{ "one longer, to the end of the string", { "abX", "abc", "abc" }, true, 1, 3, "" },
	};
	for (const Case& c : cases)
	{
		StringTableUpdate update(64, false, 0, 0, uint32_t(c.strings.size()));
		// The indices run from 0 without gaps, so each entry is an increment and has no index bits
		// to skip.
		for (size_t i = 0; i < c.strings.size(); ++i)
			update.m_EntryList.push_back({ int32_t(i), c.strings[i], {} });
		BitIOWriter w;
		update.WriteElement(w);

		// Skip to the last entry by reading the block up to it.
		BitIOReader r = testbits::ReaderOver(w);
		// With a count one lower, this reading stops exactly where the last entry begins, whatever
		// lengths the earlier ones have.
		StringTableUpdate head(64, false, 0, 0, uint32_t(c.strings.size() - 1));
		BitIOReader headReader = r;
		head.ReadElement(headReader);
		r = headReader;
		EXPECT_EQ(r.ReadUBits(2), 0b11u) << c.name; // increment, has string
		EXPECT_EQ(r.ReadUBits(1), c.usesHistory ? 1u : 0u) << c.name;
		if (c.usesHistory)
		{
			EXPECT_EQ(r.ReadUBits(5), c.position) << c.name;
			EXPECT_EQ(r.ReadUBits(5), c.prefix) << c.name;
		}
		// The rest is what the prefix leaves: 40 equal characters less the 31 that a reference can
		// take are 9.
		EXPECT_EQ(r.ReadString(BitIOReader::NoLimit), c.rest) << c.name;

		const StringTableUpdate back = ReadBlock(w, 64, uint32_t(c.strings.size()));
		EXPECT_EQ(back.m_EntryList.back().m_String, c.strings.back()) << c.name;
	}
}

TEST(StringTableUpdate, PrintsEntriesUnderPrintStringTables)
{
	BitIOWriter w;
	StringTableUpdate update(16, false, 0, 0, 2);
	update.m_EntryList.push_back({ 3, "abc", StringTableBuilder::UserData({ 1, 2, 3, 4 }, 26) });
	update.m_EntryList.push_back({ 4, "", {} });
	update.WriteElement(w);

	{
		// Nothing may be printed while the flag is off. The scope ends this capture before the
		// next one starts.
		ConsoleCapture out;
		ReadBlock(w, 16, 2);
		EXPECT_EQ(out.Raw(), "");
	}
	ConsoleCapture out;
	// Stays in force to the end of the test, so the fixed-size reading further down prints too.
	PrintFlagsGuard flags({ .stringTables = true });
	ReadBlock(w, 16, 2);
	// 26 bits written as 4 whole bytes read back as 4:0.
	EXPECT_EQ(out.Out(), "\tentry 3: \"abc\" (userData: 4:0)\n\tentry 4: \"\"\n");

	// A fixed size is not padded to whole bytes: 26 bits stay 3 bytes and 2 bits, printed as 3:2,
	// where the variable coding gave 4:0.
	StringTableUpdate fixed(16, true, 26, 4, 1);
	fixed.m_EntryList.push_back({ 3, "abc", StringTableBuilder::UserData({ 1, 2, 3, 4 }, 26) });
	BitIOWriter fw;
	fixed.WriteElement(fw);
	ConsoleCapture out2;
	ReadBlock(fw, 16, 1, StringTableBuilder::FixedSize{ 4, 26 });
	// Raw keeps the terminal control sequences that Out leaves out. The reset comes before the
	// line break.
	EXPECT_EQ(out2.Raw(), "\x1b[93m\x1b[1m\tentry 3: \"abc\" (userData: 3:2)\x1b[0m\n");
}

TEST(StringTableUpdate, ApplyToOverwritesEntriesAndCallsCallbacks)
{
	auto world = WorldState::Create();
	auto table = StringTable::Create(world, "t", 8, std::nullopt, std::nullopt);
	table->SetString(2, "old");
	table->SetString(5, "keep");
	int calls = 0;
	// Runs once for each applied block, not for each entry: the block below has two entries and
	// the count becomes 1.
	table->m_UpdateCallbacks.push_back([&](const std::shared_ptr<WorldState>& w) {
		EXPECT_EQ(w, world);
		++calls;
	});

	StringTableUpdate update(8, false, 0, 0, 2);
	update.m_EntryList.push_back({ 2, "", {} }); // an empty string replaces the old one
	update.m_EntryList.push_back({ 3, "new", StringTableBuilder::UserData({ 7 }) });
	update.ApplyTo(*table);
	EXPECT_EQ(table->GetEntry(2).m_String, "");
	EXPECT_EQ(table->GetEntry(3).m_String, "new");
	EXPECT_EQ(Bytes(table->GetEntry(3).m_UserData), std::vector<uint8_t>{ 7 });
	// The user data is a variant, and this checks that the table holds the alternative the entry
	// was given, not just equal bits.
	EXPECT_EQ(table->GetEntry(3).m_UserData.index(), 1u); // the same alternative
	EXPECT_EQ(table->GetEntry(5).m_String, "keep");
	EXPECT_EQ(calls, 1);

	StringTableUpdate(8, false, 0, 0, 0).ApplyTo(*table);
	EXPECT_EQ(calls, 1); // an empty block calls nothing

	// A block coded for a larger capacity than the table's.
	StringTableUpdate wide(64, false, 0, 0, 1);
	// Index 20 is valid for the 64 slots the block is coded for, but the table has 8, so the range
	// is checked again on applying.
	wide.m_EntryList.push_back({ 20, "x", {} });
	EXPECT_THROW(wide.ApplyTo(*table), ParseException);

	// This drops the last owner of the world. The table holds it weakly, so applying finds no
	// world to pass on and throws.
	world.reset();
	EXPECT_THROW(update.ApplyTo(*table), std::bad_weak_ptr);
}

TEST(StringTableUpdate, FixedSizeTableWithoutBitsIsMisuse)
{
	auto world = WorldState::Create();
	// A size in bytes makes the user data fixed, but the coding needs the size in bits, so the
	// constructor throws when that is absent.
	auto table = StringTable::Create(world, "t", 8, 4u, std::nullopt);
	EXPECT_THROW(StringTableUpdate(*table, 1), std::bad_optional_access);

	auto good = StringTable::Create(world, "t", 8, 4u, uint8_t(12));
	const StringTableUpdate update(*good, 3);
	EXPECT_TRUE(update.m_UserDataFixedSize);
	EXPECT_EQ(update.m_UserDataSizeBits, 12);
	EXPECT_EQ(update.m_EntryIndexBits, 3);
	// CreateNew returns a plain pointer that the caller owns. The new block has the same coding
	// and entry count as the one it came from.
	std::unique_ptr<StringTableUpdate> copy(update.CreateNew());
	EXPECT_EQ(copy->m_NumEntries, 3u);
	EXPECT_EQ(copy->m_UserDataSizeBits, 12);
}

// A block read into again (as the messages of a packet are) holds the new
// strings; copies taken before keep their own.
TEST(StringTableUpdate, CopiesKeepTheirStringsWhenTheBlockIsReadAgain)
{
	const auto coded = [](const std::vector<StringTableBuilder::Entry>& entries) {
		BitIOWriter w;
		StringTableBuilder::Update(64, entries).WriteElement(w);
		return w;
	};
	const BitIOWriter first = coded({ { "sound/first/long_name_one.wav" }, { "sound/first/long_name_two.wav" } });
	const BitIOWriter second = coded({ { "other" }, { "model/second/entirely_different.mdl" } });

	StringTableUpdate update(64, false, 0, 0, 2);
	BitIOReader r = StringTableBuilder::Contents(first);
	update.ReadElement(r);
	const StringTableUpdate copy = update;
	// Assigned separately from its construction, so that copy assignment is tested as well as the
	// copy constructor above.
	StringTableUpdate assigned;
	assigned = update;
	BitIOReader again = StringTableBuilder::Contents(second);
	// The second reading must replace the list, not add to it: two entries are expected
	// afterwards, not four.
	update.ReadElement(again);

	// The cast gives both pointers the same const type, without which the braced list has no
	// single element type.
	for (const StringTableUpdate* u : { &copy, static_cast<const StringTableUpdate*>(&assigned) })
	{
		ASSERT_EQ(u->m_EntryList.size(), 2u);
		EXPECT_EQ(u->m_EntryList[0].m_String, "sound/first/long_name_one.wav");
		EXPECT_EQ(u->m_EntryList[1].m_String, "sound/first/long_name_two.wav");
	}
	ASSERT_EQ(update.m_EntryList.size(), 2u);
	EXPECT_EQ(update.m_EntryList[0].m_String, "other");
	EXPECT_EQ(update.m_EntryList[1].m_String, "model/second/entirely_different.mdl");
}

// The writer's choice of remembered string against a plain search, one
// character at a time, on strings that share prefixes of every length, and
// on strings longer than 256 characters (whose prefix limit counts from 256
// again).
TEST(StringTableUpdate, WriterChoiceAgreesWithAPlainSearch)
{
	std::mt19937 rng(7);
	const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
	// The stems of 40 and 270 characters pass the 31-character cut and the wrap at 256; the two
	// "sound" stems differ only after "sound/ambient/w".
	const std::string stems[] = { "", "a", "abcdefg", "abcdefgh", "abcdefghi", "sound/ambient/wind_",
		"sound/ambient/water_", std::string(40, 'q'), std::string(270, 'z') };
	for (int round = 0; round < 40; ++round)
	{
		std::vector<std::string> strings;
		for (size_t n = 1 + pick(120); n > 0; --n)
		{
			std::string s = stems[pick(std::size(stems))];
			// Cuts 0 to 3 characters, at most the whole string, so the empty stem and "a" do not
			// make the size wrap around.
			s.resize(s.size() - std::min(s.size(), pick(4)));
			for (size_t k = pick(12); k > 0; --k)
				s += char('a' + pick(3));
			strings.push_back(std::move(s));
		}
		StringTableUpdate update(1024, false, 0, 0, uint32_t(strings.size()));
		for (size_t i = 0; i < strings.size(); ++i)
			update.m_EntryList.push_back({ int32_t(i), strings[i], {} });
		BitIOWriter written;
		update.WriteElement(written);

		BitIOWriter expected;
		for (size_t n = 0; n < strings.size(); ++n)
		{
			const std::string& text = strings[n];
			expected.WriteUBits(0b11, 2); // the next index, a string
			// The window starts at the oldest string still remembered: for n = 40 and a history of
			// 32 that is string 8. Written positions count from there and fit in 5 bits.
			const size_t first = n > StringTableUpdate::HistorySize ? n - StringTableUpdate::HistorySize : 0;
			size_t bestPosition = 0, bestPrefix = 0;
			for (size_t h = first; h < n; ++h)
			{
				const std::string& old = strings[h];
				// Lengths count modulo 256, so a string of 270 characters offers at most 14 for a
				// prefix, fewer than the cut of 31.
				const size_t limit = std::min({ StringTableUpdate::MaxPrefix, text.size() % 256, old.size() % 256 });
				size_t prefix = 0;
				while (prefix < limit && text[prefix] == old[prefix])
					++prefix;
				// Strictly greater, so among equally long prefixes the oldest string stays chosen.
				if (prefix > bestPrefix)
				{
					bestPosition = h - first;
					bestPrefix = prefix;
				}
			}
			expected.WriteUBits(bestPrefix > 0, 1);
			if (bestPrefix > 0)
			{
				expected.WriteUBits(bestPosition, 5);
				expected.WriteUBits(bestPrefix, 5);
			}
			// A choice of 0 characters writes the whole text here, with no position or prefix
			// before it.
			expected.WriteString(std::string_view(text).substr(bestPrefix));
			expected.WriteUBits(0, 1); // no user data
		}
		// Comparing the bits checks the choice itself. Reading back would not be enough, since a
		// shorter or newer match gives the same strings.
		ASSERT_EQ(written.EndPosition(), expected.EndPosition()) << "round " << round;
		ASSERT_EQ(0, std::memcmp(written.GetSharedData()->m_Data, expected.GetSharedData()->m_Data,
						 written.EndPosition().BytesCeil()))
			<< "round " << round;
	}
}
