// Entities and temp entities take their property values out of the world's
// entity memory budget while they live and give them back when they go; an
// entity that does not fit ends the decoding. The properties they make, reset
// or decode from a baseline are charged to a work budget for the whole pass.

#include "EntityTestWorld.h"

#include "bitio/ParseException.h"

using namespace demomend;

using namespace entity_test;

using EntityMemoryBudget = EntityWorld;

TEST_F(EntityMemoryBudget, EntitiesHoldTheirShareWhileTheyLive)
{
	SetStaticBaselines({ { "0", 0, {} }, { "1", 1, {} } });
	ApplyUpdates({ EntityUpdate::Enter(1, 0, 1, {}) });
	const uint64_t thing = m_World->m_Budgets.m_EntityMemory.Spent();
	// A CThing holds six values and stamps, a string and an array of three.
	EXPECT_GT(thing, 6 * (sizeof(PropertyValue) + sizeof(PropertyStamp)) + PropertyValue::StringCapacity +
			3 * sizeof(PropertyValue));
	ApplyUpdates({ EntityUpdate::Enter(2, 1, 1, {}) });
	const uint64_t small = m_World->m_Budgets.m_EntityMemory.Spent() - thing;
	EXPECT_GT(small, 0u);
	EXPECT_LT(small, thing);

	// Room for one more CThing, not two.
	m_World->m_Budgets.m_EntityMemory.SetLimit(2 * thing + small);
	ApplyUpdates({ EntityUpdate::Enter(3, 0, 1, {}) });
	try
	{
		ApplyUpdates({ EntityUpdate::Enter(4, 0, 1, {}) });
		FAIL() << "the entity was made";
	}
	catch (const ParseException& e)
	{
		EXPECT_EQ(std::string(e.what()), "An entity of server class CThing needs " + std::to_string(thing) +
				" bytes of property values, but the entities alive already hold " +
				std::to_string(2 * thing + small) + " of the " + std::to_string(2 * thing + small) +
				" bytes this demo allows");
	}
	EXPECT_FALSE(m_World->m_Entities[4]);

	// A deleted entity gives its share back, so another can enter.
	ApplyUpdates({ EntityUpdate::Delete(1) });
	EXPECT_EQ(m_World->m_Budgets.m_EntityMemory.Spent(), thing + small);
	ApplyUpdates({ EntityUpdate::Enter(4, 0, 1, {}) });
	EXPECT_EQ(m_World->m_Budgets.m_EntityMemory.Spent(), 2 * thing + small);

	for (auto& slot : m_World->m_Entities)
		slot.reset();
	EXPECT_EQ(m_World->m_Budgets.m_EntityMemory.Spent(), 0u);
}

TEST_F(EntityMemoryBudget, TempEntitiesAreChargedUntilHandedOn)
{
	m_Log.m_TempEntities.clear();
	const auto message = EntityBuilder::TempEntities(m_Classes,
		{ TempEntityRecord::Begin(0, { SetInt(Health, 1) }), TempEntityRecord::Begin(1, {}) });
	Apply(message);
	ASSERT_EQ(m_Log.m_TempEntities.size(), 2u);
	const uint64_t held = m_World->m_Budgets.m_EntityMemory.Spent();
	EXPECT_GT(held, 0u);
	m_Log.m_TempEntities.clear();
	EXPECT_EQ(m_World->m_Budgets.m_EntityMemory.Spent(), 0u);

	// A budget below one temp entity refuses the message.
	m_World->m_Budgets.m_EntityMemory.SetLimit(1);
	EXPECT_THROW(Apply(message), ParseException);
	EXPECT_TRUE(m_Log.m_TempEntities.empty());
}

using EntityWorkBudget = EntityWorld;

TEST_F(EntityWorkBudget, MadeResetAndBaselinePropertiesAreCharged)
{
	// A CThing has six properties; its baseline sets two, in `bits` bits,
	// which a decode costs, however few properties they set.
	SetStaticBaselines({ { "0", 0, { SetInt(Health, 5), SetInt(Count, 7) } }, { "1", 1, {} } });
	const uint64_t bits = m_World->FindStaticBaseline(0)->RemainingBits();
	ASSERT_GT(bits, 2u);
	ApplyUpdates({ EntityUpdate::Enter(1, 0, 1, { SetInt(Health, 1) }) });
	const uint64_t entered = 6 + bits; // made, then the baseline
	EXPECT_EQ(m_World->m_Budgets.m_EntityWork.Spent(), entered);
	ApplyUpdates({ EntityUpdate::Delta(1, 0, { SetInt(Health, 2), SetInt(Count, 3) }) });
	EXPECT_EQ(m_World->m_Budgets.m_EntityWork.Spent(), entered); // the demo's own deltas are not
	ApplyUpdates({ EntityUpdate::Enter(1, 0, 1, {}) });
	EXPECT_EQ(m_World->m_Budgets.m_EntityWork.Spent(), 2 * entered); // the same serial again: reset, then the baseline
	Apply(EntityBuilder::TempEntities(m_Classes, { TempEntityRecord::Begin(1, { SetInt(0, 1) }) }));
	EXPECT_EQ(m_World->m_Budgets.m_EntityWork.Spent(), 2 * entered + 1); // a CSmall temp entity

	const uint64_t spent = 2 * entered + 1;
	m_World->m_Budgets.m_EntityWork.SetLimit(spent + 6 + bits - 1); // the reset fits, its baseline does not
	try
	{
		ApplyUpdates({ EntityUpdate::Enter(1, 0, 1, {}) });
		FAIL() << "no exception";
	}
	catch (const ParseException& e)
	{
		EXPECT_EQ(std::string(e.what()), "Entities of server class CThing need " + std::to_string(bits) +
				" more steps of work on properties, but " + std::to_string(spent + 6) + " of the " +
				std::to_string(spent + 6 + bits - 1) + " this demo allows are spent");
	}
	m_World->m_Budgets.m_EntityWork.Reset();
	m_World->m_Budgets.m_EntityWork.SetLimit(5);
	EXPECT_THROW(ApplyUpdates({ EntityUpdate::Enter(2, 0, 1, {}) }), ParseException);
	EXPECT_THROW(Apply(EntityBuilder::TempEntities(m_Classes, { TempEntityRecord::Begin(0, {}) })), ParseException);
}
