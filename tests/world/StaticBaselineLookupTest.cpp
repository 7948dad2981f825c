// Unwritten slots of the static baseline table are passed over quickly, but
// still read as the name 0: the first entry with an empty name serves class 0.

#include "EntityTestWorld.h"

using namespace entity_test;

using StaticBaselineLookup = EntityWorld;

TEST_F(StaticBaselineLookup, EmptyNamesServeClassZeroOnly)
{
	CapturedConsole console;
	SetStaticBaselines({ { "2", 0, { SetInt(Health, 2) } }, { "", 0, { SetInt(Health, 7) } },
		{ "0", 0, { SetInt(Health, 9) } } });
	struct Case
	{
		uint32_t classIndex;
		int health; // which entry was found; 0 for none
	};
	for (const Case c : { Case{ 0, 7 }, Case{ 2, 2 }, Case{ 3, 0 } })
	{
		SCOPED_TRACE(c.classIndex);
		std::optional<BitIOReader> baseline = m_World->FindStaticBaseline(c.classIndex);
		ASSERT_EQ(baseline.has_value(), c.health != 0);
		if (!baseline)
			continue;
		auto e = std::make_shared<Entity>(m_World, m_Classes[0], m_Classes[0]->m_DataTable, 1, 1);
		e->ReadDelta(*baseline, 0);
		EXPECT_EQ(e->m_PropertyValues[Health].m_Value.GetInt(), c.health);
	}
	EXPECT_EQ(console.Take(), "Failed to find static baseline for server class index 3! This crashes clients.\n");

	// In a table of unwritten slots only, the first one serves class 0 with an
	// empty baseline; no other class is served.
	SetStaticBaselines({});
	const std::optional<BitIOReader> empty = m_World->FindStaticBaseline(0);
	ASSERT_TRUE(empty);
	EXPECT_EQ(empty->RemainingBits(), 0u);
	EXPECT_FALSE(m_World->FindStaticBaseline(1));

	// An unwritten slot before a written "0" serves class 0 first.
	SetStaticBaselines({ { "2", 0, { SetInt(Health, 2) } }, { "", 0, {} }, { "0", 0, { SetInt(Health, 9) } } });
	m_World->m_StringTables[WorldState::StaticBaselineTableSlot]->m_Entries.erase(1);
	const std::optional<BitIOReader> gap = m_World->FindStaticBaseline(0);
	ASSERT_TRUE(gap);
	EXPECT_EQ(gap->RemainingBits(), 0u);
	EXPECT_TRUE(m_World->FindStaticBaseline(2));
}
