// A built demo with data tables, string tables with static baselines, a full
// entity update and deltas, run through the whole pass twice.

#include "../world/EntityTestWorld.h"

#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "StringTableBuilder.h"
#include "datatables/SendTable.h"
#include "demo/DemoDataTablesCommand.h"
#include "pass/DemoPass.h"
#include "net/NetSignonStateMessage.h"
#include "net/NetTickMessage.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace demomend;

using namespace entity_test;

namespace
{
	using Strings = std::vector<std::string>;

	std::shared_ptr<DemoDataTablesCommand> Tables()
	{
		return DataTablesBuilder()
			.Table(SendTableBuilder("DT_Thing")
					   .Int("health", 8, SendPropFlags::Unsigned)
					   .Float("speed", 0, 0, 0, SendPropFlags::NoScale)
					   .String("name")
					   .Vector("origin", 0, 0, 0, SendPropFlags::CoordMP)
					   .Int("count", 32, SendPropFlags::VarInt)
					   .Array("tags", 3, MakeProp(SendPropType::String, "tag")))
			.Table(SendTableBuilder("DT_Small").Int("value", 4))
			.Class(0, "CThing", "DT_Thing")
			.Class(1, "CSmall", "DT_Small")
			.Build(0);
	}

	std::shared_ptr<INetMessage> Tick(uint32_t tick)
	{
		auto m = std::make_shared<NetTickMessage>();
		m->m_Tick = tick;
		return m;
	}

	// Every entity of the world with the value and tick of each property.
	std::string Dump(const WorldState& world)
	{
		std::ostringstream os;
		for (const auto& e : world.m_Entities)
		{
			if (!e)
				continue;
			os << "#" << e->m_Index << " serial " << e->m_Serial << " " << e->GetClassName()
			   << (e->m_InPVS ? " in" : " out") << ":";
			for (size_t i = 0; i < e->PropertyCount(); ++i)
			{
				const EntityProperty p = e->Property(i);
				os << " " << p.Definition()->m_Name << "=";
				const PropertyValue& v = p.Value();
				switch (p.Definition()->m_Type)
				{
				case SendPropType::Int: os << v.GetInt(); break;
				case SendPropType::Float: os << v.GetFloat(); break;
				case SendPropType::Vector: os << v.GetComponent(0) << "," << v.GetComponent(1) << "," << v.GetComponent(2); break;
				case SendPropType::String: os << "'" << v.GetString() << "'"; break;
				case SendPropType::Array:
					for (const PropertyValue& cell : v.GetArray())
						os << "[" << cell.GetString() << "]";
					break;
				default: break;
				}
				os << "@" << p.ChangedTick();
			}
			os << "\n";
		}
		return os.str();
	}

	// Signon: six string tables, the static baselines in slot 5, and the
	// sign-on state that lets entities arrive.
	void WriteSignon(DemoBuilder& demo, uint32_t baselineSlots, const std::vector<StringTableBuilder::Entry>& baselines)
	{
		auto signon = std::make_shared<NetSignonStateMessage>();
		signon->m_State = ConnectionState(5);
		signon->m_Count = 2;
		NetMessageList signonMessages;
		for (const char* name : { "downloadables", "models", "sounds", "decals", "generic" })
			signonMessages.push_back(StringTableBuilder::CreateMessage(name, 16, {}));
		signonMessages.push_back(StringTableBuilder::CreateMessage("instancebaseline", baselineSlots, baselines));
		signonMessages.push_back(signon);
		PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_signon, 1, signonMessages);
	}

	struct PassResult
	{
		std::vector<std::byte> m_Output;
		std::string m_World;
		Strings m_Events;
	};

	PassResult RunPass(const std::vector<std::byte>& bytes)
	{
		EventLog log;
		DemoPass pass(ToSharedBytes(bytes), bytes.size());
		pass.AddListener(&log);
		pass.Run();
		const auto out = pass.GetOutputBytes();
		return { { out.begin(), out.end() }, Dump(*pass.GetWorld()), log.m_Lines };
	}
}

TEST(EntitiesEndToEnd, BuiltDemoDecodesAppliesAndReencodesToTheSameWorld)
{
	const auto tables = Tables();
	const auto classes = EntityBuilder::DecodedClasses(*tables);

	DemoBuilder demo;
	demo.Header().Command(*tables);

	WriteSignon(demo, 64,
		{ { "0", EntityBuilder::Bytes(EntityBuilder::Delta(*classes[0], { SetInt(Health, 100), SetString(Name, "thing") })) },
			{ "1", EntityBuilder::Bytes(EntityBuilder::Delta(*classes[1], { SetInt(0, 7) })) } });

	// A full update that also saves instance baselines.
	PacketEntitiesHeader full;
	full.m_MaxEntries = 8;
	full.m_UpdateBaseline = true;
	PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 2,
		{ Tick(100),
			EntityBuilder::PacketEntities(classes,
				{ EntityUpdate::Enter(1, 0, 10, { Set(Origin, BuiltValue::Vector(1.5f, -2.25f, 300.0f)) }),
					EntityUpdate::Enter(2, 1, 11, { SetInt(0, 3) }),
					EntityUpdate::Enter(5, 0, 12, { SetInt(Count, 123456), Set(Tags, BuiltValue::Array({ BuiltValue::String("red") })) }),
					EntityUpdate::Enter(6, 1, 14, {}) },
				full) });

	// Deltas, a leave, and temp entities.
	PacketEntitiesHeader delta1;
	delta1.m_MaxEntries = 8;
	delta1.m_DeltaFrom = 100;
	PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 3,
		{ Tick(101),
			EntityBuilder::PacketEntities(classes,
				{ EntityUpdate::Delta(1, 0, { SetInt(Health, 90), Set(Speed, BuiltValue::Float(0.75f)) }), EntityUpdate::Leave(2),
					EntityUpdate::Delta(5, 0, { SetString(Name, "renamed") }) },
				delta1),
			EntityBuilder::TempEntities(classes, { TempEntityRecord::Begin(1, { SetInt(0, 9) }) }) });

	// Re-entry from the instance baseline, a delete, a new entity and an
	// explicit deletion.
	PacketEntitiesHeader delta2;
	delta2.m_MaxEntries = 8;
	delta2.m_DeltaFrom = 101;
	delta2.m_Baseline = BaselineIndex::Baseline1;
	delta2.m_Deletions = { 1 };
	PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 4,
		{ Tick(102),
			EntityBuilder::PacketEntities(classes,
				{ EntityUpdate::Enter(2, 1, 11, {}),
					EntityUpdate::Delta(5, 0, { Set(Speed, BuiltValue::Float(-8.5f)), Set(Origin, BuiltValue::Vector(-4096.5f, 0, 12.125f)) }),
					EntityUpdate::Delete(6), EntityUpdate::Enter(7, 1, 13, { SetInt(0, -1) }) },
				delta2) });
	demo.Stop();

	const PassResult first = RunPass(demo.Bytes());
	EXPECT_EQ(first.m_Events, (Strings{ "signon changed", "signon changed", // the signon message, then the full update
								  "created 1", "entered 1", "created 2", "entered 2", "created 5", "entered 5", "created 6",
								  "entered 6", "updated 1", "left 2", "updated 5", "temp CSmall", "entered 2", "updated 5",
								  "left 6", "deleted 6", "created 7", "entered 7" }));
	// Entity 1 went by explicit deletion; 2 re-entered from its instance
	// baseline; 5 has its static baseline under three deltas.
	EXPECT_EQ(first.m_World,
		"#2 serial 11 CSmall in: value=3@0\n"
		"#5 serial 12 CThing in: health=100@0 speed=-8.5@102 name='renamed'@101 origin=-4096.5,0,12.125@102 "
		"count=123456@100 tags=[red]@100\n"
		"#7 serial 13 CSmall in: value=-1@102\n");

	const PassResult second = RunPass(first.m_Output);
	EXPECT_EQ(second.m_World, first.m_World);
	EXPECT_EQ(second.m_Events, first.m_Events);
	EXPECT_EQ(second.m_Output, first.m_Output);
}

// A baseline table without an entry for class 0: its first empty slot names
// class 0 (an empty name reads as 0), for the repair, which counts the class
// as present, and for the lookup alike. The slot carries no bits at all; as a
// baseline it changes nothing, so an entity of class 0 starts from defaults.
TEST(EntitiesEndToEnd, BaselineWithoutBitsLeavesTheDefaults)
{
	const auto tables = Tables();
	const auto classes = EntityBuilder::DecodedClasses(*tables);
	const auto smallBaseline = EntityBuilder::Bytes(EntityBuilder::Delta(*classes[1], { SetInt(0, 7) }));

	DemoBuilder demo;
	demo.Header().Command(*tables);
	WriteSignon(demo, 256, { { "1", smallBaseline } });
	demo.Command(*StringTableBuilder::Snapshot(2, { { "instancebaseline", { { "1", smallBaseline } } } }));

	PacketEntitiesHeader full;
	full.m_MaxEntries = 8;
	PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 3,
		{ Tick(100),
			EntityBuilder::PacketEntities(classes,
				{ EntityUpdate::Enter(1, 0, 10, { SetInt(Health, 5) }), EntityUpdate::Enter(2, 1, 11, {}) }, full) });
	demo.Stop();

	CapturedConsole console; // the repair's lines
	const auto bytes = demo.Bytes();
	DemoPass pass(ToSharedBytes(bytes), bytes.size());
	pass.Run();
	EXPECT_FALSE(pass.IsRepaired());
	EXPECT_EQ(Dump(*pass.GetWorld()),
		"#1 serial 10 CThing in: health=5@100 speed=0@0 name=''@0 origin=0,0,0@0 count=0@0 tags=@0\n"
		"#2 serial 11 CSmall in: value=7@0\n");
}
