// The export of a built demo that holds something of every kind, read back
// with an independent parser and checked against what the builder encoded.

#include "ExportTestSupport.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "DemoBuilder.h"
#include "DataTablesBuilder.h"
#include "EntityBuilder.h"
#include "PacketBuilder.h"
#include "SampleDemos.h"
#include "StringTableBuilder.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "net/NetServerInfoMessage.h"
#include "net/NetTickMessage.h"
#include "world/NetPacketEntitiesMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using namespace demomend;

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
	struct EveryKindExport
	{
		TempDir m_Dir;
		ToolResult m_Result;
		ExportLines m_Lines;

		EveryKindExport()
		{
			const std::vector<std::byte> demo = demobuilder::EveryKindDemo();
			{
				std::ofstream file(m_Dir / "every.dem", std::ios::binary);
				file.write(reinterpret_cast<const char*>(demo.data()), static_cast<std::streamsize>(demo.size()));
			}
			m_Result = RunTool({ "-i", (m_Dir / "every.dem").string(), "-o", (m_Dir / "out.dem").string(), "-e",
				(m_Dir / "every.jsonl").string() });
			m_Lines = ReadExport(m_Dir / "every.jsonl");
		}
	};

	const EveryKindExport& Export()
	{
		static const EveryKindExport e;
		return e;
	}

	// Whether `actual` is `expected`, where numbers may differ by `tolerance`
	// (the step of a quantised float) and objects hold at least the
	// expected keys.
	::testing::AssertionResult Matches(const json& expected, const json& actual, double tolerance)
	{
		if (expected.is_number() && actual.is_number())
		{
			const double difference = std::fabs(expected.get<double>() - actual.get<double>());
			if (difference <= tolerance)
				return ::testing::AssertionSuccess();
			return ::testing::AssertionFailure() << actual << " is not " << expected << " within " << tolerance;
		}
		if (expected.is_array() && actual.is_array())
		{
			if (expected.size() != actual.size())
				return ::testing::AssertionFailure() << actual << " does not have the length of " << expected;
			for (size_t i = 0; i < expected.size(); ++i)
			{
				if (auto r = Matches(expected[i], actual[i], tolerance); !r)
					return r;
			}
			return ::testing::AssertionSuccess();
		}
		if (expected.is_object() && actual.is_object())
		{
			for (const auto& [key, value] : expected.items())
			{
				if (!actual.contains(key))
					return ::testing::AssertionFailure() << "no key " << key << " in " << actual;
				if (auto r = Matches(value, actual.at(key), tolerance); !r)
					return r << " (key " << key << ")";
			}
			return ::testing::AssertionSuccess();
		}
		if (expected == actual)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << actual << " is not " << expected;
	}

	size_t FlatPropertyCount(const std::string& className)
	{
		for (const auto& serverClass : demobuilder::EntityBuilder::DecodedClasses(*demobuilder::SampleGameTables()))
		{
			if (serverClass->m_ClassName == className)
				return serverClass->m_DataTable->m_FlatProperties.size();
		}
		throw std::logic_error("no sample class " + className);
	}
}

TEST(JsonLinesExport, EveryLineIsAnObjectWithTheTypeFirst)
{
	const EveryKindExport& e = Export();
	ASSERT_EQ(e.m_Result.m_Status, 0) << e.m_Result.m_Out << e.m_Result.m_Err;
	ASSERT_FALSE(e.m_Lines.m_Text.empty());
	for (const std::string& text : e.m_Lines.m_Text)
		EXPECT_TRUE(text.starts_with("{\"type\":\"")) << text;
	EXPECT_EQ(e.m_Lines.m_Values.front().at("type"), "header");
	EXPECT_EQ(e.m_Lines.m_Values.back().at("type"), "summary");
	// The export is written next to the repaired demo, which is still written.
	EXPECT_TRUE(fs::exists(e.m_Dir / "out.dem"));
	EXPECT_NE(e.m_Result.m_Out.find("Writing export (" + (e.m_Dir / "every.jsonl").string() + ")"), std::string::npos);
}

TEST(JsonLinesExport, HeaderHoldsEveryFieldAsRead)
{
	const DemoHeader h = DemoBuilder::SampleHeader();
	const std::vector<json> headers = Export().m_Lines.OfType("header");
	ASSERT_EQ(headers.size(), 1u);
	const json& line = headers[0];
	EXPECT_EQ(line.at("stamp"), h.Stamp());
	EXPECT_EQ(line.at("demo_protocol"), h.DemoProtocol());
	EXPECT_EQ(line.at("network_protocol"), h.NetworkProtocol());
	EXPECT_EQ(line.at("server"), h.Server());
	EXPECT_EQ(line.at("client"), h.Client());
	EXPECT_EQ(line.at("map"), h.Map());
	EXPECT_EQ(line.at("game_folder"), h.GameFolder());
	EXPECT_EQ(line.at("playback_time").get<float>(), h.PlaybackTime());
	EXPECT_EQ(line.at("ticks"), h.PlaybackTicks());
	EXPECT_EQ(line.at("frames"), h.PlaybackFrames());
	// The value of the input: the builder's offset of its first dem_synctick.
	DemoHeader input;
	{
		const std::vector<std::byte> demo = demobuilder::EveryKindDemo();
		BitIOReader r = MakeReader(std::span(demo).first(DemoHeader::Size));
		input.ReadElement(r);
	}
	EXPECT_GT(input.SignonLength(), 0u);
	EXPECT_EQ(line.at("signon_length"), input.SignonLength());
}

TEST(JsonLinesExport, ServerInfoAndClasses)
{
	const ExportLines& lines = Export().m_Lines;
	const auto info = std::dynamic_pointer_cast<NetServerInfoMessage>(demobuilder::SampleSignonMessages().at(0));
	ASSERT_TRUE(info);
	const std::vector<json> infos = lines.OfType("server_info");
	ASSERT_EQ(infos.size(), 1u);
	EXPECT_TRUE(Matches(json{ { "tick", 0 }, { "protocol", info->m_Protocol }, { "server_count", info->m_ServerCount },
							  { "hltv", info->m_IsHLTV }, { "dedicated", info->m_IsDedicated },
							  { "client_crc", info->m_ClientCRC }, { "max_classes", info->m_MaxClasses },
							  { "raw_block", std::string(32, '0') }, { "player_slot", info->m_PlayerSlot },
							  { "max_clients", info->m_MaxClients }, { "tick_interval", info->m_TickInterval },
							  // The builder's 'l' is not a platform value its writer knows.
							  { "platform", "?" }, { "game_folder", info->m_GameDirectory },
							  { "map", info->m_MapName }, { "sky", info->m_SkyName }, { "hostname", info->m_Hostname },
							  { "unknown", info->_unknown } },
		infos[0], 0));

	// Once for the data tables command, once for the class info message.
	json classes = json::array();
	for (const auto& serverClass : demobuilder::EntityBuilder::DecodedClasses(*demobuilder::SampleGameTables()))
		classes.push_back({ { "id", serverClass->m_ClassID }, { "name", serverClass->m_ClassName },
			{ "table", serverClass->GetDataTableName() } });
	const std::vector<json> lists = lines.OfType("classes");
	ASSERT_EQ(lists.size(), 2u);
	for (const json& list : lists)
		EXPECT_TRUE(Matches(classes, list.at("classes"), 0));
}

TEST(JsonLinesExport, PlayersAsEachRecordAppearsOrChanges)
{
	struct Player
	{
		int m_Tick;
		uint32_t m_Index;
		uint32_t m_UserID;
		std::string m_Name;
		std::string m_GUID;
		bool m_Fake;
	};
	// The creation of the table; the first snapshot rewrites it in order
	// (the bot moves from slot 5 to 2); the second adds a client-side entry;
	// an update in the second packet adds a player.
	const std::vector<Player> expected = {
		{ 0, 0, 2, "Alice", "GUID:0:1:1001", false },
		{ 0, 1, 3, "Bob", "GUID:0:0:2002", false },
		{ 0, 5, 4, "Botty", "BOT", true },
		{ 0, 2, 4, "Botty", "BOT", true },
		{ 0, 3, 8, "Dave", "GUID:0:0:4004", false },
		{ 1001, 7, 6, "Carol", "GUID:0:1:3003", false },
	};
	const std::vector<json> players = Export().m_Lines.OfType("player");
	ASSERT_EQ(players.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i)
	{
		const Player& p = expected[i];
		EXPECT_TRUE(Matches(json{ { "tick", p.m_Tick }, { "index", p.m_Index }, { "user_id", p.m_UserID },
								  { "name", p.m_Name }, { "guid", p.m_GUID }, { "friends_id", p.m_UserID * 7 },
								  { "friends_name", p.m_Name }, { "fake_player", p.m_Fake }, { "hltv", false }, { "newer_flag", false },
								  { "custom_files", { 0xDEADBEEFu, 0, 0, 0 } }, { "files_downloaded", 1 } },
			players[i], 0))
			<< "player line " << i;
	}
}

TEST(JsonLinesExport, GameEventsWithTypedKeys)
{
	const std::vector<json> expected = {
		{ { "tick", 1001 }, { "name", "player_death" }, { "id", 1 },
			{ "keys", { { "userid", 2 }, { "attacker", -3 }, { "headshot", true }, { "weapon", "knife" } } } },
		{ { "tick", 1001 }, { "name", "round_end" }, { "id", 2 },
			{ "keys", { { "winner", 2 }, { "time", 93.5 }, { "score", -100000 }, { "reason", "" } } } },
		{ { "tick", 1001 }, { "name", "server_spawn" }, { "id", 7 }, { "keys", json::object() } },
	};
	const std::vector<json> events = Export().m_Lines.OfType("game_event");
	ASSERT_EQ(events.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i)
	{
		EXPECT_TRUE(Matches(expected[i], events[i], 0)) << "event " << i;
		EXPECT_EQ(events[i].at("keys").size(), expected[i].at("keys").size()) << "event " << i;
	}
}

TEST(JsonLinesExport, EntitiesEnteringUpdatingLeavingAndDeleted)
{
	struct Change
	{
		int m_Tick;
		uint32_t m_Index;
		std::string m_Class;
		uint32_t m_Serial;
		std::string m_Action;
		// Properties expected among those written; for an update the
		// properties written.
		json m_Props;
		double m_Tolerance = 0;
	};
	// The elements the update sent, not the most the array holds.
	json ammo = json::array({ 30, 0, 1023 });
	const std::vector<Change> expected = {
		// The full update: each entity's static baseline, then its delta.
		{ 1000, 1, "CPlayer", 5, "enter",
			{ { "DT_Player.m_iHealth", 99 }, { "DT_BaseEntity.m_iName", "player" }, { "DT_Player.m_iAmmo", ammo },
				{ "DT_Player.m_vecAngles", { 10.5, -90.0, 0.25 } },
				{ "DT_BaseEntity.m_vecOrigin", { 100.0, -2000.5, 3.0 } }, { "DT_Local.m_nTickBase", 123456 },
				{ "DT_Player.m_flCoordLow", -12.5 }, { "DT_Player.m_flCoordInt", 77.0 } } },
		// Quantised floats, within the step of their coding.
		{ 1000, 1, "CPlayer", 5, "enter",
			{ { "DT_Local.m_flFallVelocity", -300.0 }, { "DT_Local.m_vecViewOffset", { 0.0, 0.0, 64.0 } },
				{ "DT_Local.m_flNormal", -0.5 } },
			0.25 },
		{ 1000, 2, "CBaseEntity", 7, "enter",
			{ { "DT_BaseEntity.m_nModelIndex", 12 }, { "DT_BaseEntity.m_iTeamNum", -3 },
				{ "DT_BaseEntity.m_flElasticity", 0.75 }, { "DT_BaseEntity.m_iName", "door" } } },
		{ 1000, 2, "CBaseEntity", 7, "enter",
			{ { "DT_BaseEntity.m_vecVelocity", { -20.0, 30.0 } }, { "DT_BaseEntity.m_flSimulationTime", 12.0 } }, 1.0 },
		{ 1000, 20, "CLocalInfo", 1, "enter", { { "DT_Local.m_nTickBase", 0 } } },
		{ 1001, 1, "CPlayer", 5, "update", { { "DT_Player.m_iHealth", 42 } } },
		{ 1001, 2, "CBaseEntity", 7, "leave", nullptr },
		{ 1001, 3, "CBaseEntity", 8, "enter", { { "DT_BaseEntity.m_nModelIndex", 12 }, { "DT_BaseEntity.m_iName", "" } } },
		// A deleted entity leaves first.
		{ 1001, 20, "CLocalInfo", 1, "leave", nullptr },
		{ 1001, 20, "CLocalInfo", 1, "delete", nullptr },
	};

	const std::vector<json> entities = Export().m_Lines.OfType("entity");
	size_t line = 0;
	for (size_t i = 0; i < expected.size(); ++i)
	{
		// Rows that check one line in parts share it.
		if (i > 0 && expected[i].m_Index == expected[i - 1].m_Index && expected[i].m_Action == expected[i - 1].m_Action &&
			expected[i].m_Tick == expected[i - 1].m_Tick)
			--line;
		ASSERT_LT(line, entities.size()) << "row " << i;
		const Change& c = expected[i];
		const json& actual = entities[line++];
		EXPECT_TRUE(Matches(json{ { "tick", c.m_Tick }, { "index", c.m_Index }, { "class", c.m_Class },
								  { "serial", c.m_Serial }, { "action", c.m_Action } },
			actual, 0))
			<< "row " << i;
		if (c.m_Props.is_null())
			EXPECT_FALSE(actual.contains("props")) << "row " << i;
		else
		{
			ASSERT_TRUE(actual.contains("props")) << "row " << i;
			EXPECT_TRUE(Matches(c.m_Props, actual.at("props"), c.m_Tolerance)) << "row " << i;
			// An update holds what its delta set; an entering entity all.
			EXPECT_EQ(actual.at("props").size(),
				c.m_Action == "update" ? c.m_Props.size() : FlatPropertyCount(c.m_Class))
				<< "row " << i;
		}
	}
	EXPECT_EQ(line, entities.size());
}

// An added baseline's tick is the world's at its snapshot, not the
// snapshot's tick field.
TEST(JsonLinesExport, AddedBaselinesCarryTheWorldsTick)
{
	auto tick = std::make_shared<NetTickMessage>();
	tick->m_Tick = 777;
	DemoBuilder demo;
	demo.Header();
	demobuilder::AppendSampleWorld(demo);
	demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, 5, { tick }));
	demo.Command(*StringTableBuilder::Snapshot(4000000, { { "instancebaseline", {} } }));
	demo.Stop();
	TempDir dir;
	demo.WriteFile(dir / "in.dem");
	const ToolResult run = RunTool({ "-i", (dir / "in.dem").string(), "-o", (dir / "out.dem").string(), "-e",
		(dir / "out.jsonl").string(), "--export-only", "summary" });
	ASSERT_EQ(run.m_Status, 0) << run.m_Out << run.m_Err;
	const json summary = ReadExport(dir / "out.jsonl").OfType("summary").at(0);
	ASSERT_FALSE(summary.at("added_baselines").empty());
	for (const json& added : summary.at("added_baselines"))
		EXPECT_EQ(added.at("tick"), 777) << added;
}

TEST(JsonLinesExport, TempEntitiesWithDelay)
{
	const std::vector<json> expected = {
		// One line a record: the second, delayed by 20 centiseconds, is a
		// copy of the first that sets the type anew.
		{ { "tick", 1001 }, { "class", "CTEEffect" }, { "delay", 0 },
			{ "props", { { "DT_TEEffect.m_vecPos", { 1.0, 2.0, -3.5 } }, { "DT_TEEffect.m_nType", 1 } } } },
		{ { "tick", 1001 }, { "class", "CTEEffect" }, { "delay", 0.2 },
			{ "props", { { "DT_TEEffect.m_vecPos", { 1.0, 2.0, -3.5 } }, { "DT_TEEffect.m_nType", 3 } } } },
		{ { "tick", 1001 }, { "class", "CBaseEntity" }, { "delay", 0 },
			{ "props", { { "DT_BaseEntity.m_iTeamNum", 2 } } } },
	};
	const std::vector<json> temps = Export().m_Lines.OfType("temp_entity");
	ASSERT_EQ(temps.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i)
	{
		EXPECT_TRUE(Matches(expected[i], temps[i], 1e-6)) << "temp entity " << i;
		EXPECT_EQ(temps[i].at("props").size(), FlatPropertyCount(expected[i].at("class"))) << "temp entity " << i;
	}
	// A normal whose x and y pass the unit circle: z is 0 with the sign its
	// bit gave, not NaN.
	const json normal = temps[0].at("props").at("DT_TEEffect.m_vecNormal");
	ASSERT_TRUE(normal.at(2).is_number()) << normal;
	EXPECT_EQ(normal.at(2).get<double>(), 0.0);
	EXPECT_TRUE(std::signbit(normal.at(2).get<double>()));
}

TEST(JsonLinesExport, StringTableEntriesAsTheyAreCreatedOrChanged)
{
	struct Entry
	{
		int m_Tick;
		std::string m_Table;
		uint32_t m_Index;
		std::string m_Name;
		uint64_t m_Bits;
	};
	// Rows in file order; entries of other tables may come between them.
	const std::vector<Entry> expected = {
		{ 0, "downloadables", 0, "maps/arena.bsp", 0 },
		// Fixed user data of one byte and three bits: the three bits.
		{ 0, "downloadables", 40, "materials/logo.vtf", 3 },
		{ 0, "instancebaseline", 0, "0", 32 },
		{ 0, "userinfo", 5, "bot", 132 * 8 },
		{ 0, "dynamicmodels", 0, "models/crate.mdl", 24 },
		{ 0, "dynamicmodels", 1, "models/barrel.mdl", 0 },
		// The repair's baseline; its 100 blank entries are no change.
		{ 0, "instancebaseline", 103, "2", 8 },
		// The snapshot rewrote the table: the bot moved, its old slot emptied.
		{ 0, "userinfo", 2, "bot", 132 * 8 },
		{ 0, "userinfo", 5, "", 0 },
		{ 1001, "userinfo", 7, "player3", 132 * 8 },
		{ 1001, "instancebaseline", 3, "2", 16 },
	};
	const std::vector<json> entries = Export().m_Lines.OfType("string_table_entry");
	size_t at = 0;
	for (const Entry& e : expected)
	{
		const json want = { { "tick", e.m_Tick }, { "table", e.m_Table }, { "index", e.m_Index }, { "name", e.m_Name },
			{ "user_data_bits", e.m_Bits } };
		while (at < entries.size() && !Matches(want, entries[at], 0))
			++at;
		EXPECT_LT(at, entries.size()) << "no line, or one out of order, for " << want;
	}
	for (const json& entry : entries)
		EXPECT_FALSE(entry.at("name") == "" && entry.at("user_data_bits") == 0 && entry.at("table") == "instancebaseline")
			<< entry;
}

TEST(JsonLinesExport, SummaryCountsTheLinesAndNamesTheRepair)
{
	const EveryKindExport& e = Export();
	const json& summary = e.m_Lines.m_Values.back();
	std::map<std::string, uint64_t> counts;
	for (const json& line : e.m_Lines.m_Values)
	{
		if (line.at("type") != "summary")
			++counts[line.at("type")];
	}
	EXPECT_EQ(summary.at("counts").get<decltype(counts)>(), counts);
	EXPECT_EQ(counts.size(), 8u);

	// What the repair printed, baseline by baseline.
	json added = json::array();
	const std::regex repairLine("Added missing static baseline ([0-9]+) at position ([0-9]+)");
	for (auto it = std::sregex_iterator(e.m_Result.m_Out.begin(), e.m_Result.m_Out.end(), repairLine);
		 it != std::sregex_iterator(); ++it)
		// The world's tick: the snapshot (its tick field 3) comes before the
		// first net tick.
		added.push_back({ { "tick", 0 }, { "class", std::stoi((*it)[1]) }, { "position", std::stoi((*it)[2]) } });
	ASSERT_FALSE(added.empty());
	EXPECT_EQ(summary.at("repaired"), true);
	EXPECT_EQ(summary.at("added_baselines"), added);
}

TEST(JsonLinesExport, PropertiesOfATableReachedTwiceHaveKeysOfTheirOwn)
{
	using namespace demobuilder;
	// Both references reach DT_Item, so "DT_Item.m_Index" would name two
	// properties of the class.
	const auto tables = DataTablesBuilder()
							.Table(SendTableBuilder("DT_Item").Int("m_Index", 8, SendPropFlags::Unsigned))
							.Table(SendTableBuilder("DT_Holder")
									   .DataTable("m_First", "DT_Item")
									   .DataTable("m_Second", "DT_Item")
									   .Int("m_Count", 8, SendPropFlags::Unsigned))
							.Class(0, "CHolder", "DT_Holder")
							.Build(0);
	const auto classes = EntityBuilder::DecodedClasses(*tables);
	const auto& table = classes.at(0)->m_DataTable;
	ASSERT_EQ(table->m_FlatProperties.size(), 3u);

	DemoBuilder demo;
	demo.Header().Command(*tables);
	NetMessageList signon;
	for (const char* name : { "downloadables", "models", "sounds", "decals", "generic" })
		signon.push_back(StringTableBuilder::CreateMessage(name, 16, {}));
	signon.push_back(StringTableBuilder::CreateMessage("instancebaseline", 16, { { "0", { 0 } } }));
	PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_signon, 1, signon);
	PacketEntitiesHeader header;
	header.m_MaxEntries = 4;
	std::vector<PropertyChange> changes;
	for (uint32_t i = 0; i < 3; ++i)
		changes.push_back({ i, BuiltValue::Int(int32_t(10 + i)) });
	const std::shared_ptr<INetMessage> enter =
		EntityBuilder::PacketEntities(classes, { EntityUpdate::Enter(1, 0, 3, changes) }, header);
	PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 2, { enter });
	demo.Stop();

	TempDir dir;
	demo.WriteFile(dir / "holder.dem");
	const ToolResult r = RunTool({ "-i", (dir / "holder.dem").string(), "-e", (dir / "holder.jsonl").string(),
		"--export-only", "entity" });
	ASSERT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	const std::vector<json> entities = ReadExport(dir / "holder.jsonl").OfType("entity");
	ASSERT_EQ(entities.size(), 1u);

	// Each property under the name the library gives it, with its value.
	json expected = json::object();
	for (uint32_t i = 0; i < 3; ++i)
		expected[table->GetUniqueName(i)] = 10 + i;
	EXPECT_EQ(entities[0].at("props"), expected);
	EXPECT_EQ(expected.size(), 3u) << "the names are unique";
	EXPECT_TRUE(expected.contains("DT_Holder.m_Count")) << expected;
}
