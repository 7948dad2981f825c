#include "EntityTestWorld.h"

#include "bitio/ParseException.h"
#include "support/PrintFlagsGuard.h"

using namespace demomend;

using namespace entity_test;

using Strings = std::vector<std::string>;

using TempEntitiesApply = EntityWorld;

// Each record is a temp entity of its own, handed out in order with its own
// delay; a record without a class starts as a copy of the one before it.
// The records' fields are written by hand: delay flag, delay, class flag,
// class index + 1, then the delta.
TEST_F(TempEntitiesApply, OneTempEntityPerRecord)
{
	Apply(EntityBuilder::TempEntities(m_Classes, {}));
	EXPECT_EQ(m_Log.Take(), Strings{});

	m_World->m_Tick = 30;
	BitIOWriter w;
	w.WriteUBits(0, 1);            // no delay
	w.WriteUBits(1, 1);            // a class follows
	w.WriteUBits(1, 2);            // CThing (2 classes: 2 bits)
	EntityBuilder::WriteDelta(w, *m_Classes[0], { SetInt(Health, 5) });
	w.WriteUBits(1, 1);            // a delay of 200 centiseconds
	w.WriteUBits(200, 8);
	w.WriteUBits(0, 1);            // no class: a copy of the record before
	EntityBuilder::WriteDelta(w, *m_Classes[0], { SetString(Name, "boom") });
	w.WriteUBits(0, 1);
	w.WriteUBits(0, 1);
	EntityBuilder::WriteDelta(w, *m_Classes[0], { SetInt(Health, 6) });
	w.WriteUBits(0, 1);
	w.WriteUBits(1, 1);
	w.WriteUBits(2, 2);            // CSmall
	EntityBuilder::WriteDelta(w, *m_Classes[1], { SetInt(0, 3) });
	auto m = std::make_shared<NetTempEntitiesMessage>();
	m->m_NumEntries = 4;
	m->m_Data = w;
	m->m_Data.Seek(BitPosition(), Seek::Start);
	Apply(m);

	EXPECT_EQ(m_Log.Take(), (Strings{ "temp CThing", "temp CThing", "temp CThing", "temp CSmall" }));
	ASSERT_EQ(m_Log.m_TempEntities.size(), 4u);
	const struct
	{
		int32_t m_Health;
		const char* m_Name;
		uint8_t m_Delay;
	} things[] = { { 5, "", 0 }, { 5, "boom", 200 }, { 6, "boom", 0 } };
	for (size_t i = 0; i < 3; ++i)
	{
		const TempEntity& e = *m_Log.m_TempEntities[i];
		SCOPED_TRACE(i);
		EXPECT_EQ(e.Values()[Health].GetInt(), things[i].m_Health);
		EXPECT_STREQ(e.Values()[Name].GetString(), things[i].m_Name);
		EXPECT_EQ(e.m_Delay, things[i].m_Delay);
	}
	EXPECT_EQ(m_Log.m_TempEntities[2]->Stamps()[Name].m_ChangedTick, 30);
	EXPECT_EQ(m_Log.m_TempEntities[3]->Values()[0].GetInt(), 3);
	for (const auto& e : m_World->m_Entities)
		EXPECT_FALSE(e) << "temp entities are not kept in the world";
}

TEST_F(TempEntitiesApply, DelayAndClassFieldWidths)
{
	// The delay takes 9 bits before the class flag.
	TempEntityRecord plain = TempEntityRecord::Begin(1, {});
	TempEntityRecord delayed = plain;
	delayed.m_Delay = 7;
	const auto a = EntityBuilder::TempEntities(m_Classes, { plain });
	const auto b = EntityBuilder::TempEntities(m_Classes, { delayed });
	EXPECT_EQ(b->m_Data.RemainingBits(), a->m_Data.RemainingBits() + 8);
	Apply(b);
	EXPECT_EQ(m_Log.Take(), Strings{ "temp CSmall" });

	// With 300 classes the class field is 9 bits wide and 1 selects class 0.
	std::vector<std::shared_ptr<ServerClass>> many(300, m_Classes[1]);
	many[0] = m_Classes[0];
	m_World->m_ServerClasses = many;
	BitIOWriter w;
	w.WriteUBits(0, 1); // no delay
	w.WriteUBits(1, 1); // a class follows
	w.WriteUBits(1, 9);
	EntityBuilder::WriteDelta(w, *m_Classes[0], { SetInt(Health, 66) });
	auto m = std::make_shared<NetTempEntitiesMessage>();
	m->m_NumEntries = 1;
	m->m_Data = w;
	m->m_Data.Seek(BitPosition(), Seek::Start);
	Apply(m);
	EXPECT_EQ(m_Log.Take(), Strings{ "temp CThing" });
	EXPECT_EQ(m_Log.m_TempEntities.back()->Values()[Health].GetInt(), 66);
}

TEST_F(TempEntitiesApply, RecordsWithoutAValidClassAreMalformed)
{
	TempEntityRecord zero = TempEntityRecord::Begin(0, {});
	zero.m_ClassValue = 0;
	TempEntityRecord beyond = TempEntityRecord::Begin(0, {});
	beyond.m_ClassValue = 3;
	struct Case
	{
		std::vector<TempEntityRecord> records;
		const char* error;
	};
	const Case cases[] = {
		{ { TempEntityRecord::Continue({}) }, "Temp entity record 0 continues a temp entity, but none has begun" },
		{ { zero }, "Temp entity server class value 0 names no server class (2 classes, counted from 1)" },
		{ { TempEntityRecord::Begin(1, {}), beyond },
			"Temp entity server class value 3 names no server class (2 classes, counted from 1)" },
	};
	for (const Case& c : cases)
	{
		try
		{
			Apply(EntityBuilder::TempEntities(m_Classes, c.records));
			ADD_FAILURE() << "no exception for: " << c.error;
		}
		catch (const ParseException& e)
		{
			EXPECT_STREQ(e.what(), c.error);
		}
	}
	// The records before the malformed one were handed out.
	EXPECT_EQ(m_Log.Take(), Strings{ "temp CSmall" });
}

using EntityRecordTrace = EntityWorld;

// With -P vars the named fields of packet and temp entity records are traced,
// at their absolute positions, and decoding gives the same result as without.
TEST_F(EntityRecordTrace, NamedRecordFieldsAreTraced)
{
	CapturedConsole console;
	auto packet = EntityBuilder::PacketEntities(m_Classes, { EntityUpdate::Delete(3), EntityUpdate::Enter(4, 1, 2, { SetInt(0, 5) }) });
	TempEntityRecord delayed = TempEntityRecord::Begin(1, { SetInt(0, 6) });
	delayed.m_Delay = 42;
	auto temp = EntityBuilder::TempEntities(m_Classes, { delayed });
	SetStaticBaselines({ { "1", 1, {} } });
	{
		PrintFlagsGuard flags({ .vars = true });
		Apply(packet);
		Apply(temp);
	}
	EXPECT_EQ(console.Take(), "7 Read Leave PVS Flag (bool): true\n"
							  "8 Read 'Should delete' Flag (bool): true\n"
							  "15 Read Leave PVS Flag (bool): false\n"
							  "16 Read Enter PVS Flag (bool): true\n"
							  "1 Read TempEnt delay? (bool): true\n"
							  "9 Read TempEnt delay centiseconds (8): 42\n");
	EXPECT_EQ(Value(4, 0).GetInt(), 5);
	ASSERT_EQ(m_Log.m_TempEntities.size(), 1u);
	EXPECT_EQ(m_Log.m_TempEntities[0]->Values()[0].GetInt(), 6);
}

// Without a listener nobody sees a temp entity: each class keeps one that the
// next runs of records decode into. Kept ones hold their share of the budget
// until an entity needs it, and listeners always get new ones.
TEST_F(TempEntitiesApply, UnseenTempEntitiesAreKeptPerClass)
{
	m_World->m_Events.RemoveListener(&m_Log);
	const auto message = [&](int32_t health) {
		return EntityBuilder::TempEntities(m_Classes,
			{ TempEntityRecord::Begin(0, { SetInt(Health, health) }), TempEntityRecord::Begin(1, { SetInt(0, 2) }) });
	};
	Apply(message(5));
	const auto& idle = m_World->m_IdleTempEntities;
	ASSERT_EQ(idle.size(), 2u);
	ASSERT_TRUE(idle[0] && idle[1]);
	const TempEntity* thing = idle[0].get();
	EXPECT_EQ(thing->Values()[Health].GetInt(), 5);
	const uint64_t held = m_World->m_Budgets.m_EntityMemory.Spent();
	EXPECT_GT(held, 0u);

	m_World->m_Tick = 9;
	Apply(message(7));
	EXPECT_EQ(idle[0].get(), thing);
	EXPECT_EQ(thing->Values()[Health].GetInt(), 7);
	EXPECT_EQ(thing->Stamps()[Health].m_ChangedTick, 9);
	EXPECT_EQ(m_World->m_Budgets.m_EntityMemory.Spent(), held);

	// A class replaced by another of the same name gets a temp entity of its
	// own; the old one's share goes back.
	m_Classes[0] = std::make_shared<ServerClass>(0, "CThing", m_Classes[0]->m_DataTable);
	m_World->m_ServerClasses = m_Classes;
	Apply(message(8));
	EXPECT_EQ(idle[0]->m_ServerClass, m_Classes[0]);
	EXPECT_EQ(idle[0]->Values()[Health].GetInt(), 8);
	EXPECT_EQ(m_World->m_Budgets.m_EntityMemory.Spent(), held);

	// An entity that needs the memory the kept ones hold takes it.
	SetStaticBaselines({ { "0", 0, {} } });
	ApplyUpdates({ EntityUpdate::Enter(1, 0, 1, {}) });
	const uint64_t entity = m_World->m_Budgets.m_EntityMemory.Spent() - held;
	m_World->m_Entities[1].reset();
	m_World->m_Budgets.m_EntityMemory.SetLimit(held + entity - 1);
	ApplyUpdates({ EntityUpdate::Enter(1, 0, 1, {}) });
	EXPECT_TRUE(m_World->m_Entities[1]);
	EXPECT_TRUE(idle.empty());
	EXPECT_EQ(m_World->m_Budgets.m_EntityMemory.Spent(), entity);
	m_World->m_Budgets.m_EntityMemory.SetLimit(Budget::Unlimited);

	// A listener gets temp entities of its own, with nothing of earlier runs.
	Apply(EntityBuilder::TempEntities(m_Classes, { TempEntityRecord::Begin(0, { SetString(Name, "x") }) }));
	ASSERT_EQ(idle.size(), 2u);
	m_World->m_Events.AddListener(&m_Log);
	Apply(EntityBuilder::TempEntities(m_Classes, { TempEntityRecord::Begin(0, { SetInt(Health, 3) }) }));
	ASSERT_EQ(m_Log.m_TempEntities.size(), 1u);
	const TempEntity& seen = *m_Log.m_TempEntities[0];
	EXPECT_NE(&seen, idle[0].get());
	EXPECT_EQ(seen.Values()[Health].GetInt(), 3);
	EXPECT_STREQ(seen.Values()[Name].GetString(), "");
}
