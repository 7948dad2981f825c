#include "StringTableBuilder.h"

#include "stringtables/StringTable.h"

#include <gtest/gtest.h>

// Clearing empties every slot that holds a string, user data or both, and
// leaves unwritten slots empty.
TEST(StringTableClear, EmptiesEverySlotThatHoldsSomething)
{
	auto table = StringTable::Create({}, "t", 8, std::nullopt, std::nullopt);
	table->m_Entries[1].m_String = "name";
	table->m_Entries[3].m_UserData = StringTableBuilder::UserData({ 0xAB });
	table->m_Entries[6] = StringTableEntry{ "both", StringTableBuilder::UserData({ 1, 2 }, 9) };
	table->Clear();
	ASSERT_EQ(table->m_Entries.size(), 8u);
	for (const StringTableEntry& entry : table->m_Entries)
	{
		EXPECT_EQ(entry.m_String, "");
		EXPECT_EQ(UserDataSize(entry.m_UserData), BitPosition());
	}
}
