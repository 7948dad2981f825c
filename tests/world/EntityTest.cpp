/*
 * Decodes property deltas into single entities and looks up static baselines, checking values,
 * stamps, callbacks and failures. Entities are built directly with MakeEntity, so no packet
 * message is involved: a delta is written by EntityBuilder::Delta, or bit by bit through ReaderOf,
 * and handed to ReadDelta with a tick. The baseline tests fill the world's string table first,
 * then ask FindStaticBaseline for a reader, which ReadDelta can decode like any other delta. Both
 * suites are aliases of the EntityWorld fixture, so a test starts with a fresh world holding
 * CThing and CSmall.
 */
#include "EntityTestWorld.h"

#include "support/Bits.h"

#include "bitio/ParseException.h"

#include <functional>
#include <stdexcept>

using namespace demomend;

using namespace entity_test;
using testbits::ReaderOf;

namespace
{
	// Returns a shared pointer because SetInPVS hands the entity to its callbacks as one. The
	// helper does not put the entity into a slot of m_World->m_Entities.
	std::shared_ptr<Entity> MakeEntity(const std::shared_ptr<WorldState>& world, const std::shared_ptr<ServerClass>& cls,
		uint32_t index = 7, uint32_t serial = 3)
	{
		return std::make_shared<Entity>(world, cls, cls->m_DataTable, index, serial);
	}
}

using EntityDelta = EntityWorld;

TEST_F(EntityDelta, PropertyListFollowsTheFlattenedTable)
{
	// Set before the entity is made, since the constructor takes m_CreatedTick from the world. The
	// stamps below still read 0, as no delta has touched a property yet.
	m_World->m_Tick = 40;
	auto e = MakeEntity(m_World, m_Classes[0]);
	ASSERT_EQ(e->PropertyCount(), size_t(ThingProperties));
	for (size_t i = 0; i < e->PropertyCount(); ++i)
	{
		EXPECT_EQ(e->Property(i).Definition(), m_Classes[0]->m_DataTable->m_FlatProperties[i].get());
		EXPECT_EQ(&e->Property(i).Owner(), e.get());
		EXPECT_EQ(e->Stamps()[i].m_ChangedTick, 0);
	}
	EXPECT_EQ(e->Property(0).GetUniqueName(), "DT_Thing.health");
	EXPECT_EQ(e->Property(5).GetUniqueName(), "DT_Thing.tags");
	// ThingProperties is 6, one past the last index, so this is the smallest index that must be
	// refused.
	EXPECT_THROW(e->Property(ThingProperties), std::out_of_range);
	EXPECT_EQ(e->m_CreatedTick, 40);
	EXPECT_FALSE(e->m_InPVS);
	EXPECT_FALSE(e->IsTempEntity());
	EXPECT_TRUE(TempEntity(m_World, m_Classes[0], m_Classes[0]->m_DataTable).IsTempEntity());
}

TEST_F(EntityDelta, ReadsIndexIncrementsValuesAndTicks)
{
	auto e = MakeEntity(m_World, m_Classes[0]);
	int updates = 0;
	int healthChanges = 0;
	// Counts deltas, not properties: the first delta below changes two properties and calls this
	// once.
	e->m_UpdateCallbacks.push_back([&](IBaseEntity& self) { EXPECT_EQ(&self, e.get()); ++updates; });
	e->AddPropertyCallback(Health, [&](const EntityProperty& p) {
		EXPECT_EQ(p.Index(), size_t(Health));
		EXPECT_EQ(p.Value().GetInt(), 200);
		++healthChanges;
	});

	// Properties 0 and 5: the increments are 0 and 4.
	BitIOWriter w = EntityBuilder::Delta(*m_Classes[0],
		{ SetInt(Health, 200), Set(Tags, BuiltValue::Array({ BuiltValue::String("a"), BuiltValue::String("bc") })) });
	BitIOReader r = w;
	r.Seek(BitPosition(), Seek::Start);
	{
		// Reads on a copy, so r still stands at the first bit for ReadDelta. The index starts at
		// 0xFFFFFFFF and grows by increment + 1: 0 wraps it to property 0, then 4 gives 0 + 4 + 1
		// = 5. The 8 bits skipped between them are the health value.
		BitIOReader peek = r;
		EXPECT_EQ(peek.ReadUBits(1), 1u);
		EXPECT_EQ(peek.ReadUBitVar(), 0u);
		peek.ReadUBits(8);
		EXPECT_EQ(peek.ReadUBits(1), 1u);
		EXPECT_EQ(peek.ReadUBitVar(), 4u);
	}
	// The stamps take the tick passed here, 17, and not the world's m_Tick, which this test leaves
	// alone.
	EXPECT_EQ(e->ReadDelta(r, 17), 2u);
	EXPECT_EQ(r.RemainingBits(), 0u);
	EXPECT_EQ(e->Values()[Health].GetInt(), 200);
	EXPECT_EQ(e->Stamps()[Health].m_ChangedTick, 17);
	EXPECT_EQ(e->Stamps()[Speed].m_ChangedTick, 0);
	const auto tags = e->Values()[Tags].GetArray();
	ASSERT_EQ(tags.size(), 2u);
	EXPECT_STREQ(tags[1].GetString(), "bc");
	EXPECT_EQ(updates, 1);
	EXPECT_EQ(healthChanges, 1);

	// The same value again: counted and stamped, but no change callback.
	BitIOWriter again = EntityBuilder::Delta(*m_Classes[0], { SetInt(Health, 200) });
	BitIOReader r2 = again;
	r2.Seek(BitPosition(), Seek::Start);
	EXPECT_EQ(e->ReadDelta(r2, 18), 1u);
	EXPECT_EQ(e->Stamps()[Health].m_ChangedTick, 18);
	EXPECT_EQ(healthChanges, 1);
	EXPECT_EQ(updates, 2);
}

TEST_F(EntityDelta, EndsAtZeroBitOrAtTheLastIndex)
{
	auto e = MakeEntity(m_World, m_Classes[0]);
	int updates = 0;
	e->m_UpdateCallbacks.push_back([&](IBaseEntity&) { ++updates; });

	// A first bit of 0: one bit read, nothing changed, no callbacks.
	BitIOReader empty = ReaderOf({ { 0, 1 }, { 1, 1 } });
	// The second bit is a 1 that would start a property if the decoder read on; the position of 1
	// shows that it stops before it.
	EXPECT_EQ(e->ReadDelta(empty, 5), 0u);
	EXPECT_EQ(empty.GetPosition().ToBits(), 1u);
	EXPECT_EQ(updates, 0);

	// An increment that reaches index 0xFFFFFFFF ends the delta as well:
	// property 1 (a raw float), then an increment of 0xFFFFFFFF - 1 - 1.
	BitIOReader r = ReaderOf({ { 1, 1 }, { (1 << 2) | 0, 6 }, { 0x3F800000, 32 }, { 1, 1 },
		{ ((0xFFFFFFFDu & 0xF) << 2) | 3, 6 }, { 0xFFFFFFFDu >> 4, 28 }, { 1, 1 } });
	// The index goes from 0xFFFFFFFF to 1 with the first increment of 1, then 1 + 0xFFFFFFFD + 1 =
	// 0xFFFFFFFF. That ends the delta before a value is read, so the count stays at 1.
	EXPECT_EQ(e->ReadDelta(r, 5), 1u);
	// The last bit written is left over: reaching the final index needs no closing 0 bit.
	EXPECT_EQ(r.RemainingBits(), 1u);
	EXPECT_EQ(e->Values()[Speed].GetFloat(), 1.0f);
	EXPECT_EQ(updates, 1);
}

TEST_F(EntityDelta, PropertyIndexBeyondTheClassIsMalformed)
{
	auto e = MakeEntity(m_World, m_Classes[1]); // one property
	BitIOWriter w = EntityBuilder::Delta(*m_Classes[1], { SetInt(0, 3), SetInt(1, 0) });
	BitIOReader r = w;
	r.Seek(BitPosition(), Seek::Start);
	try
	{
		// Property 0 is valid and is decoded first; the next increment of 0 leads to index 1,
		// which equals the property count and is refused.
		e->ReadDelta(r, 1);
		FAIL() << "no exception";
	}
	catch (const ParseException& ex)
	{
		EXPECT_STREQ(ex.what(), "Property index 1 is beyond the 1 properties of server class CSmall");
	}
}

TEST_F(EntityDelta, ResetPropertiesClearsStringsAndTicksOnly)
{
	auto e = MakeEntity(m_World, m_Classes[0]);
	BitIOWriter w = EntityBuilder::Delta(*m_Classes[0],
		{ SetInt(Health, 90), SetString(Name, "bob"), Set(Tags, BuiltValue::Array({ BuiltValue::String("x") })) });
	BitIOReader r = w;
	r.Seek(BitPosition(), Seek::Start);
	e->ReadDelta(r, 9);

	// Numbers keep their old value after a reset, so 90 survives. Strings become empty but keep
	// their storage kind, and the array's element can still be read, now as an empty string.
	e->ResetProperties();
	EXPECT_EQ(e->Values()[Health].GetInt(), 90);
	EXPECT_EQ(e->Values()[Name].GetStorage(), PropertyValue::Storage::String);
	EXPECT_STREQ(e->Values()[Name].GetString(), "");
	EXPECT_STREQ(e->Values()[Tags].GetArray()[0].GetString(), "");
	for (const PropertyStamp& stamp : e->Stamps())
	{
		EXPECT_EQ(stamp.m_ChangedTick, 0);
		EXPECT_EQ(stamp.m_Delta, 0u);
	}
}

TEST_F(EntityDelta, SetInPVSCallsBackOnlyOnAChange)
{
	auto e = MakeEntity(m_World, m_Classes[1]);
	std::vector<std::string> calls;
	e->m_EnterPVSCallbacks.push_back([&](const std::shared_ptr<Entity>& p) { EXPECT_EQ(p, e); calls.push_back("enter"); });
	e->m_LeavePVSCallbacks.push_back([&](const std::shared_ptr<Entity>&) { calls.push_back("leave"); });

	m_World->m_Tick = 10;
	e->SetInPVS(true);
	m_World->m_Tick = 11;
	// Already in the PVS, so this call changes nothing: no second "enter", and m_PVSTick stays at
	// 10 although the world is at 11.
	e->SetInPVS(true);
	EXPECT_EQ(e->m_PVSTick, 10);
	m_World->m_Tick = 12;
	e->SetInPVS(false);
	EXPECT_EQ(calls, (std::vector<std::string>{ "enter", "leave" }));
	EXPECT_EQ(e->m_PVSTick, 12);
	EXPECT_FALSE(e->m_InPVS);

	// An entity not held by a shared pointer cannot hand itself out.
	Entity loose(m_World, m_Classes[1], m_Classes[1]->m_DataTable, 1, 1);
	// The entity lives on the stack, so no shared pointer owns it and making one from inside it
	// throws, even with no callbacks registered.
	EXPECT_THROW(loose.SetInPVS(true), std::bad_weak_ptr);
}

using StaticBaseline = EntityWorld;

TEST_F(StaticBaseline, EntryTextIsReadLikeStrtoulBaseZero)
{
	// The health value marks which entry was found. Both "x" and "0" read as 0, so a lookup that
	// took the last match would give 4 instead of 1.
	SetStaticBaselines({ { "x", 0, { SetInt(Health, 1) } }, { "0x1", 0, { SetInt(Health, 2) } },
		{ "  010", 0, { SetInt(Health, 3) } }, { "0", 0, { SetInt(Health, 4) } } });
	struct Case
	{
		uint32_t classIndex;
		int health; // which entry was found; 0 for none
	};
	// "x" reads as 0 and comes first; "0x1" is 1; "  010" is octal 8.
	const Case cases[] = { { 0, 1 }, { 1, 2 }, { 8, 3 }, { 10, 0 } };
	CapturedConsole console;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.classIndex);
		std::optional<BitIOReader> baseline = m_World->FindStaticBaseline(c.classIndex);
		if (c.health == 0)
		{
			EXPECT_FALSE(baseline);
			// Take returns what was printed since the console was captured, so this comparison
			// also shows that the three successful lookups before it printed nothing.
			EXPECT_EQ(console.Take(),
				"Failed to find static baseline for server class index 10! This crashes clients.\n");
			continue;
		}
		ASSERT_TRUE(baseline);
		// The entries are coded with the properties of class 0 whatever their text says, so a
		// CThing decodes them even for index 8, which has no server class in this world.
		auto e = MakeEntity(m_World, m_Classes[0]);
		e->ReadDelta(*baseline, 0);
		EXPECT_EQ(e->Values()[Health].GetInt(), c.health);
		EXPECT_EQ(baseline->RemainingBits(), 0u);
	}
	EXPECT_EQ(console.Take(), "");
}

TEST_F(StaticBaseline, HexEntryServesItsClassAndMissingTableIsMalformed)
{
	// Must come before SetStaticBaselines: an empty table slot throws, whereas a table without a
	// matching entry gives an empty optional and a console message.
	EXPECT_THROW(m_World->FindStaticBaseline(0), ParseException);
	SetStaticBaselines({ { "0x1f", 0, {} } });
	EXPECT_TRUE(m_World->FindStaticBaseline(31));
}
