#include "StringTableBuilder.h"
#include "bitio/MalformedDemo.h"

#include "stringtables/StringTable.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace demomend;

// Clearing empties every slot that holds a string, user data or both, and
// leaves unwritten slots empty.
TEST(StringTable, ClearEmptiesEverySlotThatHoldsSomething)
{
	auto table = StringTable::Create({}, "t", 8, std::nullopt, std::nullopt);
	table->WriteEntry(1).m_String = "name";
	table->WriteEntry(3).m_UserData = StringTableBuilder::UserData({ 0xAB });
	table->WriteEntry(6) = StringTableEntry{ "both", StringTableBuilder::UserData({ 1, 2 }, 9) };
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
	table->WriteEntry(65534).m_String = "last";
	table->WriteEntry(7).m_String = "seven";
	table->WriteEntry(7).m_UserData = StringTableBuilder::UserData({ 1 });
	EXPECT_EQ(table->m_Entries.size(), 2u);
	EXPECT_EQ(table->GetEntry(65534).m_String, "last");
	EXPECT_EQ(table->GetEntry(7).m_String, "seven");
	EXPECT_EQ(UserDataSize(table->GetEntry(7).m_UserData), BitPosition(1, 0));
	EXPECT_EQ(table->GetEntry(0).m_String, "");
	EXPECT_EQ(UserDataSize(table->GetEntry(8).m_UserData), BitPosition());
	EXPECT_EQ(table->m_Entries.size(), 2u); // reading stores nothing
	EXPECT_THROW(table->WriteEntry(65535), MalformedDemo);
}
