#include "StringTableBuilder.h"
#include "bitio/MalformedDemo.h"

#include "stringtables/StringTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>

using namespace demomend;

// Clearing empties every slot that holds a string, user data or both, and
// leaves unwritten slots empty.
TEST(StringTable, ClearEmptiesEverySlotThatHoldsSomething)
{
	auto table = StringTable::Create({}, "t", 8, std::nullopt, std::nullopt);
	table->SetString(1, "name");
	table->SetUserData(3, StringTableBuilder::UserData({ 0xAB }));
	table->SetEntry(6, "both", StringTableBuilder::UserData({ 1, 2 }, 9));
	table->Clear();
	EXPECT_EQ(table->m_MaxEntries, 8u);
	for (uint32_t i = 0; i < 8; ++i)
	{
		EXPECT_EQ(table->GetEntry(i).m_String, "") << i;
		EXPECT_EQ(UserDataSize(table->GetEntry(i).m_UserData), BitPosition()) << i;
	}
}

// A table may claim up to 65535 slots in a few bits; only what is written
// takes memory, and every index below the capacity still names an entry.
TEST(StringTable, StoresOnlyWrittenEntriesWithinItsCapacity)
{
	auto table = StringTable::Create({}, "t", 65535, std::nullopt, std::nullopt);
	EXPECT_TRUE(table->m_Entries.empty());
	table->SetString(65534, "last");
	table->SetString(7, "seven");
	table->SetUserData(7, StringTableBuilder::UserData({ 1 }));
	EXPECT_EQ(table->m_Entries.size(), 2u);
	EXPECT_EQ(table->GetEntry(65534).m_String, "last");
	EXPECT_EQ(table->GetEntry(7).m_String, "seven");
	EXPECT_EQ(UserDataSize(table->GetEntry(7).m_UserData), BitPosition(1, 0));
	EXPECT_EQ(table->GetEntry(0).m_String, "");
	EXPECT_EQ(UserDataSize(table->GetEntry(8).m_UserData), BitPosition());
	EXPECT_EQ(table->m_Entries.size(), 2u); // reading stores nothing
	EXPECT_THROW(table->SetEntry(65535, {}, {}), MalformedDemo);
}

// The table's store against a plain map of the same writes: entries in and
// out of index order, strings overwritten by longer, shorter, equal and empty
// ones (enough of them that the strings are stored anew), user data set
// alone, and clears. After every step the walk and the lookups agree.
TEST(StringTable, StoreAgreesWithAMapOfTheSameWrites)
{
	for (const uint32_t seed : { 1u, 2u, 3u })
	{
		SCOPED_TRACE(seed);
		std::mt19937 rng(seed);
		const auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
		constexpr uint32_t Capacity = 4096;
		auto table = StringTable::Create({}, "t", Capacity, std::nullopt, std::nullopt);
		std::map<uint32_t, std::pair<std::string, size_t>> model; // string, user data bytes
		uint32_t next = 0;
		for (int step = 0; step < 6000; ++step)
		{
			const uint32_t what = pick(100);
			// Mostly the next index, as tables are written; else anywhere.
			const uint32_t index = what < 60 ? next++ % Capacity : pick(what < 90 ? 64 : Capacity);
			std::string text(pick(3) == 0 ? 0 : pick(80), 'a');
			for (char& c : text)
				c = char('a' + pick(26));
			const size_t bytes = pick(4);
			if (what == 99 && pick(10) == 0)
			{
				table->Clear();
				model.clear();
				next = 0;
				continue;
			}
			if (what >= 95)
			{
				table->SetUserData(index, StringTableBuilder::UserData(std::vector<uint8_t>(bytes, 7)));
				model[index].second = bytes;
			}
			else
			{
				table->SetEntry(index, text, StringTableBuilder::UserData(std::vector<uint8_t>(bytes, 7)));
				model[index] = { text, bytes };
			}
			if (step % 97 != 0)
				continue;
			ASSERT_EQ(table->m_Entries.size(), model.size());
			auto expected = model.begin();
			for (const auto& [at, slot] : table->m_Entries)
			{
				ASSERT_EQ(at, expected->first);
				ASSERT_EQ(slot.m_String, expected->second.first) << at;
				ASSERT_EQ(UserDataSize(slot.m_UserData), BitPosition(expected->second.second, 0)) << at;
				++expected;
			}
			for (uint32_t probe = 0; probe < 80; ++probe)
			{
				const auto found = model.find(probe);
				EXPECT_EQ(table->GetEntry(probe).m_String, found == model.end() ? "" : found->second.first) << probe;
			}
		}
	}
}
