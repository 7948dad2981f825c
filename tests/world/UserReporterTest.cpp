#include "StringTableBuilder.h"
#include "support/Bits.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "bitio/ParseException.h"
#include "stringtables/StringTable.h"
#include "world/UserInfo.h"
#include "world/UserReporter.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace demomend;

namespace
{
	// Fills a fixed text field: the text's characters, zero bytes after them.
	template<size_t N>
	void SetText(char (&field)[N], const char* text)
	{
		std::memset(field, 0, N);
		std::memcpy(field, text, std::min(std::strlen(text), N));
	}

	UserInfo User(const char* name, uint32_t id, const char* guid, std::array<uint32_t, 4> crcs = {})
	{
		UserInfo u;
		SetText(u.m_Name, name);
		u.m_UserID = id;
		SetText(u.m_GUID, guid);
		u.m_FriendsID = id * 10;
		SetText(u.m_FriendsName, "friend");
		u.m_IsFakePlayer = id % 2;
		for (size_t i = 0; i < 4; ++i)
			u.m_CustomFiles[i] = crcs[i];
		u.m_FilesDownloaded = id + 1;
		return u;
	}

	StringTableUserData Data(const UserInfo& u)
	{
		BitIOWriter w;
		u.WriteElement(w);
		w.Seek(BitPosition(), demomend::Seek::Start);
		return w;
	}

	void Set(StringTable& table, size_t slot, const UserInfo& u)
	{
		table.WriteEntry(slot).m_String = std::to_string(slot);
		table.WriteEntry(slot).m_UserData = Data(u);
	}
}

TEST(UserInfo, LayoutIs127Bytes)
{
	const UserInfo u = User("name", 7, "PLAYER-123", { 1, 2, 3, 0xDEADBEEF });
	BitIOWriter w;
	u.WriteElement(w);
	ASSERT_EQ(w.EndPosition(), BitPosition(127, 0));
	const auto* p = reinterpret_cast<const uint8_t*>(w.GetSharedData()->m_Data);
	EXPECT_EQ(p[32], 7);         // m_UserID
	EXPECT_EQ(p[36], 'P');       // m_GUID
	EXPECT_EQ(p[69], 70);        // m_FriendsID
	EXPECT_EQ(p[105], 1);        // m_IsFakePlayer
	EXPECT_EQ(p[119], 0xEF);     // m_CustomFiles[3]
	EXPECT_EQ(p[123], 8);        // m_FilesDownloaded

	BitIOReader r = testbits::ReaderOver(w);
	UserInfo back;
	back.ReadElement(r);
	EXPECT_STREQ(back.m_GUID, "PLAYER-123");
	EXPECT_EQ(back.m_CustomFiles[3], 0xDEADBEEFu);
	EXPECT_EQ(back.m_FilesDownloaded, 8u);
}

TEST(UserReporter, CollectsPlayersAndReportsThem)
{
	auto world = WorldState::Create();
	auto* reporter = new UserReporter(world);
	world->m_Events.AddListener(reporter);

	auto table = StringTable::Create(world, "UserInfo", 8, std::nullopt, std::nullopt);
	Set(*table, 5, User("alpha", 3, "GUID-A", { 0, 0xABCDEF, 0x10, 0 }));
	Set(*table, 6, User("beta", 4, "guid-b"));
	reporter->OnStringTableCreated(table);

	// Later: alpha also turns up in slot 2 with new data and a GUID in other
	// case; beta's slot is emptied; another table is ignored.
	table->WriteEntry(6) = StringTableEntry{};
	Set(*table, 2, User("alpha2", 3, "guid-a", { 0, 0xABCDEF, 0x10, 0 }));
	Set(*table, 5, User("alpha2", 3, "guid-a", { 0, 0xABCDEF, 0x10, 0 }));
	reporter->OnStringTableUpdated(table);
	auto other = StringTable::Create(world, "files", 2, std::nullopt, std::nullopt);
	Set(*other, 0, User("gamma", 9, "G"));
	reporter->OnStringTableUpdated(other);

	ASSERT_EQ(reporter->m_Users.size(), 2u);
	EXPECT_STREQ(reporter->m_Users[0].m_Name, "alpha2");
	EXPECT_STREQ(reporter->m_Users[1].m_Name, "beta");

	ConsoleCapture out;
	delete reporter;
	EXPECT_TRUE(world->m_Events.m_Listeners.empty());
	EXPECT_EQ(out.Out(),
		"UserID 3\n"
		"\tName:               alpha2\n"
		"\tGUID:               guid-a\n"
		"\tFriends ID:         30\n"
		"\tFake player:        true\n"
		"\tHLTV:               false\n"
		"\tCustom file CRC32s: 0, 0XABCDEF, 0X10, 0\n"
		"\tFiles downloaded:   4\n"
		"UserID 4\n"
		"\tName:               beta\n"
		"\tGUID:               guid-b\n"
		"\tFriends ID:         40\n"
		"\tFake player:        false\n"
		"\tHLTV:               false\n"
		"\tCustom file CRC32s: 0, 0, 0, 0\n"
		"\tFiles downloaded:   5\n");
	// One green block, reset only at its end.
	const std::string raw = out.Raw();
	EXPECT_EQ(raw.rfind("\x1b[92mUserID 3\n", 0), 0u);
	EXPECT_EQ(raw.find("\x1b[0m"), raw.find("\tFiles downloaded:   4") + std::strlen("\tFiles downloaded:   4"));
}

TEST(UserReporter, TextFieldsStopAtTheirEnd)
{
	ConsoleCapture out;
	auto world = WorldState::Create();
	UserReporter reporter(world);
	auto table = StringTable::Create(world, "userinfo", 1, std::nullopt, std::nullopt);
	UserInfo u;
	std::memset(u.m_Name, 'n', sizeof(u.m_Name)); // no terminator
	std::memset(u.m_GUID, 'g', sizeof(u.m_GUID));
	Set(*table, 0, u);
	reporter.CollectUsers(table);
	reporter.PrintReport();
	const std::string text = out.Out();
	EXPECT_NE(text.find("Name:               " + std::string(32, 'n') + "\n"), std::string::npos);
	EXPECT_NE(text.find("GUID:               " + std::string(33, 'g') + "\n"), std::string::npos);
}

TEST(UserReporter, ShortRecordFails)
{
	auto world = WorldState::Create();
	UserReporter reporter(world);
	auto table = StringTable::Create(world, "userinfo", 2, std::nullopt, std::nullopt);
	table->WriteEntry(1).m_UserData = StringTableBuilder::UserData(std::vector<uint8_t>(106, 0));
	try
	{
		reporter.CollectUsers(table);
		FAIL() << "no exception";
	}
	catch (const std::out_of_range& e)
	{
		EXPECT_STREQ(e.what(),
			"void __cdecl BitIOReader::Read<unsigned char,void>(unsigned char &,unsigned char): Attempted to read beyond the end");
	}
}

// Every update visits the whole table again, entries without data too; the
// visits over all updates are bounded, and what was collected before the
// limit is kept.
TEST(UserReporter, RecordBudgetBoundsRepeatedScans)
{
	ConsoleCapture out; // the report printed at the end
	auto world = WorldState::Create();
	world->m_Budgets.m_UserRecords.SetLimit(6);
	UserReporter reporter(world);
	auto table = StringTable::Create(world, "userinfo", 4, std::nullopt, std::nullopt);
	Set(*table, 0, User("a", 1, "A"));
	table->WriteEntry(1); // written, without data
	Set(*table, 3, User("b", 2, "B"));
	reporter.CollectUsers(table);
	reporter.CollectUsers(table);
	try
	{
		reporter.CollectUsers(table);
		FAIL() << "no exception";
	}
	catch (const ParseException& e)
	{
		EXPECT_STREQ(e.what(), "The \"userinfo\" table was updated so often that reporting its players would visit "
							   "more than the 6 entries this demo allows");
	}
	EXPECT_EQ(reporter.m_Users.size(), 2u);
}
