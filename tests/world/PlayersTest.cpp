// The player list of a world as its "userinfo" table changes, and the
// players of a demo through the tool (the report and the export).

#include "export/ExportTestSupport.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "StringTableBuilder.h"
#include "bitio/ParseException.h"
#include "stringtables/StringTable.h"
#include "world/Players.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>

using namespace demomend;

namespace
{
	std::vector<uint8_t> Record(const char* name, uint32_t userID)
	{
		return StringTableBuilder::UserInfoRecord(name, userID, std::string("GUID-") + name, 0);
	}

	void Set(StringTable& table, uint32_t index, const std::vector<uint8_t>& record)
	{
		table.SetUserData(index, StringTableBuilder::UserData(record));
	}

	std::vector<std::string> Names(const Players& players)
	{
		std::vector<std::string> names;
		for (const PlayerInfo& player : players.All())
			names.emplace_back(player.Name());
		return names;
	}
}

TEST(Players, FollowTheTableAndCountItsChanges)
{
	auto world = WorldState::Create();
	auto table = StringTable::Create(world, "UserInfo", 16, std::nullopt, std::nullopt);
	Set(*table, 4, Record("ann", 12));
	table->SetEntry(2, {}, {}); // without data: no player
	Set(*table, 0, Record("bo", 30));

	Players& players = world->m_Players;
	EXPECT_TRUE(players.Update(*world, *table));
	EXPECT_EQ(Names(players), (std::vector<std::string>{ "bo", "ann" }));
	EXPECT_EQ(players.Changes(), 1u);
	// Nothing changed: the table is not read again.
	EXPECT_FALSE(players.Update(*world, *table));

	// Lookups by user id, entity index (entry + 1) and entry.
	ASSERT_NE(players.FindByUserID(12), nullptr);
	EXPECT_EQ(players.FindByUserID(12)->Name(), "ann");
	EXPECT_EQ(players.FindByUserID(12)->EntityIndex(), 5u);
	EXPECT_EQ(players.FindByEntityIndex(1)->Name(), "bo");
	EXPECT_EQ(players.FindByEntityIndex(0), nullptr);
	EXPECT_EQ(players.FindByEntityIndex(3), nullptr);
	EXPECT_EQ(players.FindByTableIndex(4)->UserID(), 12u);
	EXPECT_EQ(players.FindByUserID(99), nullptr);

	// Bo changes, a player joins, Ann leaves: only what changed takes the
	// new change number.
	Set(*table, 0, Record("bo2", 30));
	Set(*table, 9, Record("cy", 41));
	table->SetEntry(4, {}, {});
	EXPECT_TRUE(players.Update(*world, *table));
	EXPECT_EQ(Names(players), (std::vector<std::string>{ "bo2", "cy" }));
	EXPECT_EQ(players.Changes(), 2u);
	EXPECT_EQ(players.FindByUserID(12), nullptr);
	EXPECT_EQ(players.FindByUserID(41)->Change(), 2u);

	// An entry rewritten with the same record changes nothing.
	Set(*table, 9, Record("cy", 41));
	EXPECT_FALSE(players.Update(*world, *table));
	EXPECT_EQ(players.FindByUserID(41)->Change(), 2u);

	// Tables of other names are not players.
	auto other = StringTable::Create(world, "downloadables", 4, std::nullopt, std::nullopt);
	Set(*other, 0, Record("zed", 1));
	EXPECT_FALSE(players.Update(*world, *other));
	EXPECT_EQ(players.FindByUserID(1), nullptr);
}

TEST(Players, ReadingIsBoundedByTheRecordBudget)
{
	auto world = WorldState::Create();
	world->m_Budgets.m_UserRecords.SetLimit(5);
	auto table = StringTable::Create(world, "userinfo", 8, std::nullopt, std::nullopt);
	Set(*table, 0, Record("a", 1));
	table->SetEntry(1, {}, {});
	table->SetEntry(2, {}, {});
	EXPECT_TRUE(world->m_Players.Update(*world, *table)); // 3 entries visited
	Set(*table, 1, Record("b", 2));
	try
	{
		world->m_Players.Update(*world, *table);
		FAIL() << "no exception";
	}
	catch (const ParseException& e)
	{
		EXPECT_STREQ(e.what(), "The \"userinfo\" table changed so often that reading its players would visit more "
							   "than the 5 entries this demo allows");
	}
	EXPECT_EQ(Names(world->m_Players), std::vector<std::string>{ "a" });
}

// A relay's record as the game writes it, put into a demo: the report and the
// export show its fields from their aligned offsets.
TEST(Players, RecordWrittenByHandThroughTheTool)
{
	std::vector<uint8_t> record(132, 0);
	std::memcpy(&record[0], "relay", 5);
	record[32] = 7; // user id
	std::memcpy(&record[36], "PLAYER:1:64229260", 17);
	const uint32_t friendsID = 64229260;
	std::memcpy(&record[72], &friendsID, 4); // a little-endian machine's bytes, as the file's
	record[108] = 1; // fake player
	record[109] = 1; // relay
	record[112] = 0xAB;
	record[128] = 2;
	if (std::endian::native != std::endian::little)
		GTEST_SKIP() << "the record is assembled in little-endian order";

	DemoBuilder demo;
	demo.Header();
	PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_signon, 1,
		{ StringTableBuilder::CreateMessage("userinfo", 64, { { "relay", record } }) });
	demo.Stop();
	TempDir dir;
	{
		const std::vector<std::byte> bytes = demo.Bytes();
		std::ofstream file(dir / "relay.dem", std::ios::binary);
		file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}
	const ToolResult run = RunTool({ "-i", (dir / "relay.dem").string(), "-P", "users", "-e",
		(dir / "relay.jsonl").string(), "--export-only", "player" });
	ASSERT_EQ(run.m_Status, 0) << run.m_Err;
	EXPECT_NE(run.m_Out.find("UserID 7\n"
							 "\tName:               relay\n"
							 "\tGUID:               PLAYER:1:64229260\n"
							 "\tFriends ID:         64229260\n"
							 "\tFake player:        true\n"
							 "\tHLTV:               true\n"
							 "\tCustom file CRC32s: 0XAB, 0, 0, 0\n"
							 "\tFiles downloaded:   2\n"),
		std::string::npos)
		<< run.m_Out;

	const std::vector<nlohmann::json> lines = ReadExport(dir / "relay.jsonl").OfType("player");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0], (nlohmann::json{ { "type", "player" }, { "tick", 0 }, { "index", 0 }, { "user_id", 7 },
							{ "name", "relay" }, { "guid", "PLAYER:1:64229260" }, { "friends_id", friendsID },
							{ "friends_name", "" }, { "fake_player", true }, { "hltv", true }, { "newer_flag", false },
							{ "custom_files", { 0xAB, 0, 0, 0 } }, { "files_downloaded", 2 } }));
}
