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
		table.SetString(slot, std::to_string(slot));
		table.SetUserData(slot, Data(u));
	}
}

namespace
{
	void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
	{
		for (size_t i = 0; i < 4; ++i)
			bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
	}

	// A relay's record as the game writes it, byte by byte: every field at
	// its natural alignment, the padding bytes holding 0xAA (which nothing
	// reads).
	std::vector<uint8_t> RelayRecordBytes()
	{
		std::vector<uint8_t> bytes(132, 0);
		std::memcpy(&bytes[0], "relay", 5);
		PutU32(bytes, 32, 7);
		std::memcpy(&bytes[36], "PLAYER:1:64229260", 17);
		bytes[69] = bytes[70] = bytes[71] = 0xAA;
		PutU32(bytes, 72, 64229260);
		std::memcpy(&bytes[76], "pal", 3);
		bytes[108] = 1; // fake player
		bytes[109] = 1; // relay
		bytes[110] = 1; // the newer flag
		bytes[111] = 0xAA;
		PutU32(bytes, 112, 0x11111111);
		PutU32(bytes, 116, 0x22222222);
		PutU32(bytes, 120, 0x33333333);
		PutU32(bytes, 124, 0x44444444);
		bytes[128] = 9;
		bytes[129] = bytes[130] = bytes[131] = 0xAA;
		return bytes;
	}

	UserInfo ReadRecord(const std::vector<uint8_t>& bytes)
	{
		BitIOReader r = UserDataView(StringTableBuilder::UserData(bytes));
		UserInfo u;
		u.ReadElement(r);
		return u;
	}
}

TEST(UserInfo, ReadsTheAlignedLayout)
{
	const UserInfo u = ReadRecord(RelayRecordBytes());
	EXPECT_STREQ(u.m_Name, "relay");
	EXPECT_EQ(u.m_UserID, 7u);
	EXPECT_STREQ(u.m_GUID, "PLAYER:1:64229260");
	EXPECT_EQ(u.m_FriendsID, 64229260u);
	EXPECT_STREQ(u.m_FriendsName, "pal");
	EXPECT_EQ(u.m_IsFakePlayer, 1);
	EXPECT_EQ(u.m_IsHLTV, 1);
	EXPECT_EQ(u.m_NewerFlag, 1);
	EXPECT_EQ(u.m_CustomFiles[0], 0x11111111u);
	EXPECT_EQ(u.m_CustomFiles[3], 0x44444444u);
	EXPECT_EQ(u.m_FilesDownloaded, 9);

	// Written back: the same bytes, the padding zero.
	BitIOWriter w;
	u.WriteElement(w);
	ASSERT_EQ(w.EndPosition(), BitPosition(UserInfo::RecordBytes, 0));
	std::vector<uint8_t> expected = RelayRecordBytes();
	for (size_t padding : { 69, 70, 71, 111, 129, 130, 131 })
		expected[padding] = 0;
	const auto* written = reinterpret_cast<const uint8_t*>(w.GetSharedData()->m_Data);
	EXPECT_EQ(std::vector<uint8_t>(written, written + UserInfo::RecordBytes), expected);
}

// A short record gives the fields that fit whole; the others are zero.
TEST(UserInfo, ShortRecordGivesTheFieldsThatFit)
{
	const UserInfo full = ReadRecord(RelayRecordBytes());
	struct Case
	{
		size_t m_Bytes;
		bool m_UserID, m_GUID, m_FriendsID, m_Flags;
		unsigned m_Checksums;
		bool m_Files;
	};
	const Case cases[] = {
		{ 0, false, false, false, false, 0, false },
		{ 35, false, false, false, false, 0, false },
		{ 68, true, false, false, false, 0, false },
		{ 72, true, true, false, false, 0, false },
		{ 108, true, true, true, false, 0, false },
		{ 127, true, true, true, true, 3, false },
		{ 129, true, true, true, true, 4, true },
	};
	for (const Case& c : cases)
	{
		std::vector<uint8_t> bytes = RelayRecordBytes();
		bytes.resize(c.m_Bytes);
		const UserInfo u = ReadRecord(bytes);
		SCOPED_TRACE(c.m_Bytes);
		EXPECT_STREQ(u.m_Name, c.m_Bytes >= 32 ? "relay" : "");
		EXPECT_EQ(u.m_UserID, c.m_UserID ? full.m_UserID : 0);
		EXPECT_STREQ(u.m_GUID, c.m_GUID ? full.m_GUID : "");
		EXPECT_EQ(u.m_FriendsID, c.m_FriendsID ? full.m_FriendsID : 0);
		EXPECT_STREQ(u.m_FriendsName, c.m_FriendsID ? "pal" : "");
		EXPECT_EQ(u.m_IsHLTV, c.m_Flags ? 1 : 0);
		for (unsigned i = 0; i < 4; ++i)
			EXPECT_EQ(u.m_CustomFiles[i], i < c.m_Checksums ? full.m_CustomFiles[i] : 0) << i;
		EXPECT_EQ(u.m_FilesDownloaded, c.m_Files ? 9 : 0);
	}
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
	table->SetEntry(6, {}, {});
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

// A record shorter than the layout is reported with what it holds, and the
// pass goes on.
TEST(UserReporter, ShortRecordIsReported)
{
	ConsoleCapture out;
	auto world = WorldState::Create();
	{
		UserReporter reporter(world);
		auto table = StringTable::Create(world, "userinfo", 2, std::nullopt, std::nullopt);
		std::vector<uint8_t> bytes = RelayRecordBytes();
		bytes.resize(106);
		table->SetUserData(1, StringTableBuilder::UserData(bytes));
		reporter.CollectUsers(table);
	}
	EXPECT_EQ(out.Out(),
		"UserID 7\n"
		"\tName:               relay\n"
		"\tGUID:               PLAYER:1:64229260\n"
		"\tFriends ID:         64229260\n"
		"\tFake player:        false\n"
		"\tHLTV:               false\n"
		"\tCustom file CRC32s: 0, 0, 0, 0\n"
		"\tFiles downloaded:   0\n");
}

// A change of the table makes the players be read again from all its
// entries, entries without data too, and every update walks the players;
// the visits over all updates are bounded. Running out ends the report, not
// the caller: it stops collecting and prints why in place of the players.
TEST(UserReporter, RecordBudgetBoundsRepeatedScans)
{
	ConsoleCapture out; // the report printed at the end
	auto world = WorldState::Create();
	world->m_Budgets.m_UserRecords.SetLimit(10);
	UserReporter reporter(world);
	auto table = StringTable::Create(world, "userinfo", 4, std::nullopt, std::nullopt);
	Set(*table, 0, User("a", 1, "A"));
	table->SetEntry(1, {}, {}); // written, without data
	Set(*table, 3, User("b", 2, "B"));
	reporter.CollectUsers(table); // 3 entries read, 2 players walked
	Set(*table, 3, User("c", 2, "B"));
	reporter.CollectUsers(table); // the same again: 10
	EXPECT_STREQ(reporter.m_Users[1].m_Name, "c");
	EXPECT_EQ(reporter.GetFailure(), "");
	EXPECT_NO_THROW(reporter.CollectUsers(table));
	const std::string why = "The \"userinfo\" table was updated so often that reporting its players would visit "
							"more than the 10 entries this demo allows";
	EXPECT_EQ(reporter.GetFailure(), why);
	EXPECT_EQ(reporter.m_Users.size(), 2u);
	// Nothing more is visited once it failed.
	const uint64_t spent = world->m_Budgets.m_UserRecords.Spent();
	EXPECT_NO_THROW(reporter.CollectUsers(table));
	EXPECT_EQ(world->m_Budgets.m_UserRecords.Spent(), spent);

	reporter.PrintReport();
	EXPECT_EQ(out.Out(), "No user report: " + why + "\n");
	EXPECT_NE(out.Raw().find("\x1b[91m"), std::string::npos) << "in red";
}
