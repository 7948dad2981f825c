/*
 * Applies built or hand-laid packet entities messages to a test world and checks what they leave
 * behind: entity slots, property values and change ticks, instance baselines, and the events
 * logged. The tests build on one another's steps internally, since a world keeps its entities and
 * baselines from one message to the next. Taking the log also empties it, so an expected list
 * covers just the events since the previous take. Refused messages are checked by the text of
 * their ParseException.
 */
#include "EntityTestWorld.h"
#include "bitio/MalformedDemo.h"

#include "bitio/ParseException.h"
#include "support/Bits.h"

using namespace demomend;

using namespace entity_test;

using Strings = std::vector<std::string>;

namespace
{
	PacketEntitiesHeader DeltaFrom(int32_t tick)
	{
		PacketEntitiesHeader h;
		h.m_DeltaFrom = tick;
		return h;
	}

	PacketEntitiesHeader BaselineUpdate(BaselineIndex bank, bool update = true)
	{
		PacketEntitiesHeader h;
		h.m_Baseline = bank;
		h.m_UpdateBaseline = update;
		return h;
	}

	// Gives the message of the ParseException that f throws, or a fixed text when it throws
	// nothing, so that a missing error shows up as a plain string mismatch. Exceptions of
	// unrelated types pass through.
	std::string ParseError(const std::function<void()>& f)
	{
		try
		{
			f();
		}
		catch (const ParseException& e)
		{
			return e.what();
		}
		return "(no ParseException)";
	}
}

using PacketEntitiesApply = EntityWorld;

TEST_F(PacketEntitiesApply, FullUpdateEndsSpawning)
{
	// A full update moves the state from 5 to 6 and keeps the count of 3.
	m_World->m_SignonState = SignonState{ ConnectionState(5), 3 };
	ApplyUpdates({});
	ASSERT_TRUE(m_World->m_SignonState);
	EXPECT_EQ(m_World->m_SignonState->m_State, ConnectionState(6));
	EXPECT_EQ(m_World->m_SignonState->m_Count, 3u);
	EXPECT_EQ(m_Log.Take(), Strings{ "signon changed" });

	// In state 6 a further full update changes nothing, so no second event is logged.
	ApplyUpdates({});
	EXPECT_EQ(m_World->m_SignonState->m_State, ConnectionState(6));
	EXPECT_EQ(m_Log.Take(), Strings{});

	// The first update has already left state 5, so it is set again before trying a delta.
	m_World->m_SignonState = SignonState{ ConnectionState(5), 3 };
	EXPECT_EQ(ParseError([&] { ApplyUpdates({}, DeltaFrom(1)); }), "Received delta packet entities while spawning!");
}

TEST_F(PacketEntitiesApply, RefusedMessagesChangeNothing)
{
	// The world's tick equals the base tick of the first message, which makes that delta refer to
	// itself.
	m_World->m_Tick = 100;
	auto selfReferencing = EntityBuilder::PacketEntities(m_Classes, { EntityUpdate::Enter(1, 1, 1, {}) }, DeltaFrom(100));
	auto badBank = EntityBuilder::PacketEntities(m_Classes, { EntityUpdate::Enter(1, 1, 1, {}) },
		BaselineUpdate(BaselineIndex::Baseline0));
	// The header is built with a valid bank and altered afterwards, as 2 does not fit the single
	// baseline bit on the wire.
	badBank->m_Baseline = static_cast<BaselineIndex>(2);
	// A marker in bank 0: the bad message also asks for a baseline update, and a bank swap made
	// before the index check would move the marker out of this bank.
	m_World->m_InstanceBaselines[0][9] = testbits::ReaderOf({ { 0, 1 } });

	EXPECT_EQ(ParseError([&] { Apply(selfReferencing); }), "Update self-referencing");
	EXPECT_EQ(ParseError([&] { Apply(badBank); }), "Unknown baseline index 2");
	EXPECT_FALSE(m_World->m_Entities[1]);
	EXPECT_TRUE(m_World->m_InstanceBaselines[0][9]);
	EXPECT_EQ(m_Log.Take(), Strings{});
}

// An index is the last index plus the increment plus 1, counting from -1: the increments give 0, 1
// and 2, then 2 + 15 + 1 = 18.
TEST_F(PacketEntitiesApply, IndexIncrementsCountFromTheLastIndex)
{
	// Four enter records of class 1 (2-bit class field) with empty deltas,
	// increments 0, 0, 0 and 15.
	testbits::Fields f;
	for (unsigned increment : { 0u, 0u, 0u, 15u })
	{
		// The low two bits are the length selector, and 0 means that no further bits follow the
		// four value bits. 15 is the largest increment this short form holds.
		f.push_back({ increment << 2, 6 });
		f.push_back({ 0, 1 });   // stays
		f.push_back({ 1, 1 });   // enters
		f.push_back({ 1, 2 });   // class 1
		f.push_back({ 77, 10 }); // serial
		f.push_back({ 0, 1 });   // empty delta
	}
	auto m = std::make_shared<NetPacketEntitiesMessage>();
	m->m_UpdatedEntries = 4;
	m->m_Data = testbits::ReaderOf(f);
	// With a static baseline for class 1 the new entities have something to start from, even
	// though it sets no property.
	SetStaticBaselines({ { "1", 1, {} } });
	Apply(m);
	EXPECT_EQ(m_Log.Take(), (Strings{ "created 0", "entered 0", "created 1", "entered 1", "created 2", "entered 2",
								"created 18", "entered 18" }));
	EXPECT_EQ(m_World->m_Entities[18]->m_Serial, 77u);
	EXPECT_STREQ(m_World->m_Entities[18]->GetClassName(), "CSmall");
	EXPECT_EQ(m->m_Data.GetPosition(), m->m_Data.StartPosition()) << "applying moved the message's data";
}

TEST_F(PacketEntitiesApply, EntityLifecycleEventsInOrder)
{
	SetStaticBaselines({ { "0", 0, {} }, { "1", 1, {} } });
	m_World->m_Tick = 50;

	ApplyUpdates({ EntityUpdate::Enter(1, 0, 5, { SetInt(Health, 10) }), EntityUpdate::Enter(2, 1, 6, {}) });
	EXPECT_EQ(m_Log.Take(), (Strings{ "created 1", "entered 1", "created 2", "entered 2" }));
	// Holding the pointer keeps the first object alive after its slot is reused, so the later
	// comparisons really tell the two objects apart.
	const std::shared_ptr<Entity> first = m_World->m_Entities[1];
	ASSERT_TRUE(first);
	EXPECT_TRUE(first->m_InPVS);
	EXPECT_EQ(first->Stamps()[Health].m_ChangedTick, 50);

	m_World->m_Tick = 51;
	ApplyUpdates({ EntityUpdate::Delta(1, 0, { SetInt(Health, 11) }),
					 EntityUpdate::Delta(2, 1, {}), // reads no property: no event
					 EntityUpdate::Leave(3), EntityUpdate::Delete(4) }, // empty slots: nothing
		DeltaFrom(50));
	EXPECT_EQ(m_Log.Take(), Strings{ "updated 1" });
	EXPECT_EQ(Value(1, Health).GetInt(), 11);
	EXPECT_EQ(first->Stamps()[Health].m_ChangedTick, 51);

	m_World->m_Tick = 52;
	// Entity 2 still has serial 6, so it is entered again without a \"created\" event.
	ApplyUpdates({ EntityUpdate::Leave(1), EntityUpdate::Enter(2, 1, 6, {}) }, DeltaFrom(51));
	EXPECT_EQ(m_Log.Take(), (Strings{ "left 1", "entered 2" }));
	EXPECT_FALSE(first->m_InPVS);
	EXPECT_EQ(m_World->m_Entities[1], first) << "leaving the PVS keeps the entity";

	// The same serial keeps the object; another serial replaces it.
	ApplyUpdates({ EntityUpdate::Enter(1, 0, 5, {}) });
	EXPECT_EQ(m_Log.Take(), Strings{ "entered 1" });
	EXPECT_EQ(m_World->m_Entities[1], first);
	EXPECT_TRUE(first->m_InPVS);
	// Replacing the occupant logs neither \"left\" nor \"deleted\" for the old object, only the
	// events of the new one.
	ApplyUpdates({ EntityUpdate::Enter(1, 0, 9, {}) });
	EXPECT_EQ(m_Log.Take(), (Strings{ "created 1", "entered 1" }));
	const std::shared_ptr<Entity> second = m_World->m_Entities[1];
	EXPECT_NE(second, first);
	EXPECT_EQ(second->m_Serial, 9u);

	second->m_DeleteCallbacks.push_back([&](const std::shared_ptr<Entity>& e) {
		EXPECT_EQ(e, second);
		m_Log.m_Lines.push_back("delete callback");
	});
	// Entity 1 is still in the PVS, so deleting it logs that it left first. The callback runs
	// between that and the \"deleted\" event.
	ApplyUpdates({ EntityUpdate::Delete(1) });
	EXPECT_EQ(m_Log.Take(), (Strings{ "left 1", "delete callback", "deleted 1" }));
	EXPECT_FALSE(m_World->m_Entities[1]);
	EXPECT_TRUE(m_World->m_Entities[2]);
}

TEST_F(PacketEntitiesApply, ExplicitDeletionsFireNoEvents)
{
	SetStaticBaselines({ { "1", 1, {} } });
	ApplyUpdates({ EntityUpdate::Enter(2, 1, 1, {}), EntityUpdate::Enter(3, 1, 1, {}), EntityUpdate::Enter(2047, 1, 1, {}) });
	// Drops the events of the three entering entities, so that the later check sees the deletions
	// alone.
	m_Log.Take();
	int callbacks = 0;
	// Unlike a delete record, a deletion listed in the header must not run this callback.
	m_World->m_Entities[2]->m_DeleteCallbacks.push_back([&](const std::shared_ptr<Entity>&) { ++callbacks; });

	PacketEntitiesHeader h = DeltaFrom(0);
	// The tick has to move away from the base tick 0, or the message would be refused as
	// self-referencing.
	m_World->m_Tick = 1;
	// 2047 is the last slot. Entity 3 lies between the two deleted ones and must survive.
	h.m_Deletions = { 2, 2047 };
	ApplyUpdates({}, h);
	EXPECT_FALSE(m_World->m_Entities[2]);
	EXPECT_FALSE(m_World->m_Entities[2047]);
	EXPECT_TRUE(m_World->m_Entities[3]);
	EXPECT_EQ(m_Log.Take(), Strings{});
	EXPECT_EQ(callbacks, 0);
}

TEST_F(PacketEntitiesApply, EnteringEntitiesStartFromTheirBaseline)
{
	CapturedConsole console;
	// Only class 0 gets a static baseline; entity 4 below is of class 1 and has to do without.
	SetStaticBaselines({ { "0", 0, { SetInt(Health, 50), SetString(Name, "static") } } });
	m_World->m_Tick = 7;

	// A new entity of class 0 starts from the static baseline, then its delta.
	ApplyUpdates({ EntityUpdate::Enter(3, 0, 1, { Set(Speed, BuiltValue::Float(2.5f)) }),
		EntityUpdate::Enter(4, 1, 1, { SetInt(0, 5) }) });
	EXPECT_EQ(Value(3, Health).GetInt(), 50);
	EXPECT_STREQ(Value(3, Name).GetString(), "static");
	EXPECT_EQ(Value(3, Speed).GetFloat(), 2.5f);
	// Values taken from the baseline are stamped with tick 0, those from the entering delta with
	// the world's tick 7.
	EXPECT_EQ(m_World->m_Entities[3]->Stamps()[Health].m_ChangedTick, 0);
	EXPECT_EQ(m_World->m_Entities[3]->Stamps()[Speed].m_ChangedTick, 7);

	// Class 1 has neither baseline: both warnings, and the delta still applies.
	EXPECT_EQ(console.Take(), "Failed to find static baseline for server class index 1! This crashes clients.\n"
							  "No instance or static baseline found for entity #4 (CSmall)\n");
	EXPECT_EQ(Value(4, 0).GetInt(), 5);
	EXPECT_EQ(m_Log.Take(), (Strings{ "created 3", "entered 3", "created 4", "entered 4" }));
}

TEST_F(PacketEntitiesApply, InstanceBaselinesAndTheBankSwap)
{
	SetStaticBaselines({ { "0", 0, { SetInt(Count, 1) } } });

	// Entering with a baseline update: the swap comes first, then the entering
	// delta is kept in the other bank.
	ApplyUpdates({ EntityUpdate::Enter(3, 0, 1, { SetInt(Health, 70) }) }, BaselineUpdate(BaselineIndex::Baseline0));
	ASSERT_TRUE(m_World->m_InstanceBaselines[1][3]);
	EXPECT_FALSE(m_World->m_InstanceBaselines[0][3]);
	{
		// The probe is never put into an entity slot; it only decodes the stored delta, leaving
		// entity 3 as it is.
		auto probe = std::make_shared<Entity>(m_World, m_Classes[0], m_Classes[0]->m_DataTable, 0, 0);
		// Reading advances a reader, so a copy is used and the stored baseline stays at its start
		// for the next entity that needs it.
		BitIOReader copy = *m_World->m_InstanceBaselines[1][3];
		EXPECT_EQ(probe->ReadDelta(copy, 0), 1u);
		EXPECT_EQ(probe->Values()[Health].GetInt(), 70);
	}

	// The entity changes; then it re-enters with the same serial from bank 1:
	// its strings are cleared first, numbers outside the baseline stay.
	ApplyUpdates({ EntityUpdate::Delta(3, 0, { SetInt(Health, 5), Set(Speed, BuiltValue::Float(4.0f)), SetString(Name, "old") }) },
		DeltaFrom(-1));
	// No update is asked for, so the banks stay as they are, and Health returns from 5 to the 70
	// stored in bank 1.
	ApplyUpdates({ EntityUpdate::Enter(3, 0, 1, {}) }, BaselineUpdate(BaselineIndex::Baseline1, false));
	EXPECT_EQ(Value(3, Health).GetInt(), 70);
	EXPECT_EQ(Value(3, Speed).GetFloat(), 4.0f);
	EXPECT_EQ(Value(3, Count).GetInt(), 1) << "the static baseline was applied at creation only";
	EXPECT_STREQ(Value(3, Name).GetString(), "");

	// With banks holding different baselines, an update with bank 0 reads
	// what was bank 1 before the swap and stores the new delta in bank 1.
	m_World->m_InstanceBaselines[0][3] = EntityBuilder::Delta(*m_Classes[0], { SetInt(Health, 22) });
	m_World->m_InstanceBaselines[1][3] = EntityBuilder::Delta(*m_Classes[0], { SetInt(Health, 11) });
	// The deltas are put into the banks directly, so their readers are rewound by hand for the
	// decoding to begin at the first bit.
	for (auto& bank : m_World->m_InstanceBaselines)
		bank[3]->Seek(BitPosition(), Seek::Start);
	// Before the message Health is 22 in bank 0 and 11 in bank 1. The swap exchanges them, the
	// entity reads 11 from bank 0, and the entering delta with Count 33 replaces the 22 in bank 1.
	ApplyUpdates({ EntityUpdate::Enter(3, 0, 1, { SetInt(Count, 33) }) }, BaselineUpdate(BaselineIndex::Baseline0));
	EXPECT_EQ(Value(3, Health).GetInt(), 11);
	{
		auto probe = std::make_shared<Entity>(m_World, m_Classes[0], m_Classes[0]->m_DataTable, 0, 0);
		BitIOReader bank0 = *m_World->m_InstanceBaselines[0][3];
		BitIOReader bank1 = *m_World->m_InstanceBaselines[1][3];
		probe->ReadDelta(bank0, 0);
		EXPECT_EQ(probe->Values()[Health].GetInt(), 11);
		// The same probe reads both banks in turn, so Health would become 22 here if bank 1 still
		// held its former delta.
		probe->ReadDelta(bank1, 0);
		EXPECT_EQ(probe->Values()[Count].GetInt(), 33);
		EXPECT_EQ(probe->Values()[Health].GetInt(), 11) << "bank 1 holds only the entering delta";
	}

	// A new serial clears both banks of the index: the former occupant's
	// baseline is never applied; the static one is.
	ApplyUpdates({ EntityUpdate::Enter(3, 0, 2, {}) }, BaselineUpdate(BaselineIndex::Baseline0, false));
	EXPECT_EQ(Value(3, Health).GetInt(), 0);
	EXPECT_EQ(Value(3, Count).GetInt(), 1);
	EXPECT_FALSE(m_World->m_InstanceBaselines[0][3]);
	EXPECT_FALSE(m_World->m_InstanceBaselines[1][3]);
}

TEST_F(PacketEntitiesApply, MalformedRecords)
{
	SetStaticBaselines({ { "0", 0, {} }, { "1", 1, {} } });
	// The cases share this world: slot 4 must hold a class 1 entity for the property index case,
	// and slot 5 must stay empty for the delta case.
	ApplyUpdates({ EntityUpdate::Enter(4, 1, 1, {}) });

	struct Case
	{
		std::vector<EntityUpdate> updates;
		PacketEntitiesHeader header;
		const char* error;
	};
	// 2048 is the first index past the slots. Class index 3 still fits the 2-bit class field
	// though only two classes exist, so the range has to be checked after reading.
	const Case cases[] = {
		{ { EntityUpdate::Leave(2048) }, {}, "Entity index 2048 is beyond the 2048 entity slots" },
		{ { EntityUpdate::Enter(2047, 0, 1, {}), EntityUpdate::Delta(3000, 0, {}) }, {},
			"Entity index 3000 is beyond the 2048 entity slots" },
		{ { EntityUpdate::Delta(5, 0, {}) }, DeltaFrom(-1), "Delta update for entity #5, whose slot is empty" },
		{ { EntityUpdate::Enter(5, 3, 1, {}) }, {}, "Server class index 3 of entity #5 is beyond the 2 server classes" },
		{ { EntityUpdate::Delta(4, 1, { SetInt(0, 1), SetInt(3, 0) }) }, DeltaFrom(-1),
			"Property index 3 is beyond the 1 properties of server class CSmall" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(ParseError([&] { ApplyUpdates(c.updates, c.header); }), c.error);

	// Without a string table in slot 5 an entity needing a static baseline
	// cannot start.
	m_World->m_StringTables[WorldState::StaticBaselineTableSlot].reset();
	EXPECT_EQ(ParseError([&] { ApplyUpdates({ EntityUpdate::Enter(6, 0, 1, {}) }); }),
		"No string table in slot 5 to hold the static baseline of server class index 0");
}

TEST_F(PacketEntitiesApply, TruncatedDataFailsWithReadError)
{
	auto m = EntityBuilder::PacketEntities(m_Classes, { EntityUpdate::Leave(1) });
	// The data holds one record but the count claims two, so reading the second runs past the end.
	m->m_UpdatedEntries = 2;
	EXPECT_THROW(Apply(m), MalformedDemo);
}
