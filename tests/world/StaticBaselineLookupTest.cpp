// Unwritten slots of the static baseline table are passed over quickly, but
// still read as the name 0: the first entry with an empty name serves class 0.

#include "EntityTestWorld.h"

#include "bitio/ParseException.h"

using namespace demomend;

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
		EXPECT_EQ(e->Values()[Health].GetInt(), c.health);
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
	StringTable& table = *m_World->m_StringTables[WorldState::StaticBaselineTableSlot];
	const StringTableUserData two = table.GetEntry(0).m_UserData, zero = table.GetEntry(2).m_UserData;
	table.Clear(); // slot 1 unwritten
	table.SetEntry(0, "2", two);
	table.SetEntry(2, "0", zero);
	const std::optional<BitIOReader> gap = m_World->FindStaticBaseline(0);
	ASSERT_TRUE(gap);
	EXPECT_EQ(gap->RemainingBits(), 0u);
	EXPECT_TRUE(m_World->FindStaticBaseline(2));
}

// The slots found are kept until the table changes; a changed or replaced
// table is walked again.
TEST_F(StaticBaselineLookup, AnswersFollowTheTable)
{
	CapturedConsole console;
	SetStaticBaselines({ { "1", 0, { SetInt(Health, 1) } }, { "2", 0, { SetInt(Health, 2) } } });
	auto health = [&](uint32_t classIndex) {
		std::optional<BitIOReader> baseline = m_World->FindStaticBaseline(classIndex);
		if (!baseline)
			return 0;
		auto e = std::make_shared<Entity>(m_World, m_Classes[0], m_Classes[0]->m_DataTable, 1, 1);
		e->ReadDelta(*baseline, 0);
		return e->Values()[Health].GetInt();
	};
	EXPECT_EQ(health(2), 2);
	StringTable& table = *m_World->m_StringTables[WorldState::StaticBaselineTableSlot];
	table.SetString(0, "2"); // now the first slot naming class 2
	EXPECT_EQ(health(2), 1);
	EXPECT_EQ(health(1), 0);
	table.Clear();
	EXPECT_EQ(health(2), 0);
	SetStaticBaselines({ { "2", 0, { SetInt(Health, 5) } } });
	EXPECT_EQ(health(2), 5);
	EXPECT_EQ(console.Take(), "Failed to find static baseline for server class index 1! This crashes clients.\n"
							  "Failed to find static baseline for server class index 2! This crashes clients.\n");
}

// Walks of the table are charged to the budget; lookups of an unchanged
// table are not. A demo that changes the table before every lookup runs out.
TEST_F(StaticBaselineLookup, WalksAreChargedToTheBudget)
{
	SetStaticBaselines({ { "1", 0, {} }, { "2", 0, {} }, { "3", 0, {} } });
	m_World->m_Budgets.m_BaselineVisits.SetLimit(8); // two walks of three entries and the end
	StringTable& table = *m_World->m_StringTables[WorldState::StaticBaselineTableSlot];
	for (int i = 0; i < 10; ++i)
		EXPECT_TRUE(m_World->FindStaticBaseline(1));
	table.SetString(1, "4");
	EXPECT_TRUE(m_World->FindStaticBaseline(4));
	EXPECT_EQ(m_World->m_Budgets.m_BaselineVisits.Spent(), 8u);
	table.SetString(1, "5");
	try
	{
		m_World->FindStaticBaseline(5);
		FAIL() << "no exception";
	}
	catch (const ParseException& e)
	{
		EXPECT_STREQ(e.what(), "The static baseline table \"instancebaseline\" changed between lookups so often that "
							   "finding baselines would visit more than the 8 table entries this demo allows");
	}
}

namespace
{
	// A cell as text: its storage and what it holds.
	std::string Text(const PropertyValue& v)
	{
		switch (v.GetStorage())
		{
		case PropertyValue::Storage::String:
			return std::string("string ") + v.GetString();
		case PropertyValue::Storage::Array:
		{
			std::string out = "array";
			for (const PropertyValue& element : v.GetArray())
				out += " [" + Text(element) + "]";
			return out;
		}
		default:
		{
			const auto vector = v.GetVector();
			return std::to_string(v.GetInt()) + " " + std::to_string(vector[1]) + " " + std::to_string(vector[2]);
		}
		}
	}
}

// A new entity copies the values its class's static baseline decodes to,
// decoded once while the baseline table stays the same; a changed table is
// decoded again. The copy holds what a decode gives.
TEST_F(StaticBaselineLookup, ALongBaselineIsDecodedOnceAndCopied)
{
	const std::string name(40, 'x'); // long enough to be worth a copy
	SetStaticBaselines({ { "0", 0, { SetInt(Health, 5), SetString(Name, name) } } });
	ApplyUpdates({ EntityUpdate::Enter(1, 0, 1, {}), EntityUpdate::Enter(2, 0, 1, { SetInt(Health, 9) }) });
	ASSERT_FALSE(m_World->m_DecodedStaticBaselines.empty());
	const Entity* decoded = m_World->m_DecodedStaticBaselines[0].m_Entity.get();
	ASSERT_NE(decoded, nullptr);
	ApplyUpdates({ EntityUpdate::Enter(3, 0, 1, {}) });
	EXPECT_EQ(m_World->m_DecodedStaticBaselines[0].m_Entity.get(), decoded);

	auto direct = std::make_shared<Entity>(m_World, m_Classes[0], m_Classes[0]->m_DataTable, 9, 1);
	std::optional<BitIOReader> baseline = m_World->FindStaticBaseline(0);
	ASSERT_TRUE(baseline);
	direct->ReadDelta(*baseline, 0);
	for (uint32_t index : { 1u, 3u })
	{
		const Entity& e = *m_World->m_Entities[index];
		ASSERT_EQ(e.PropertyCount(), direct->PropertyCount());
		for (size_t i = 0; i < e.PropertyCount(); ++i)
		{
			EXPECT_EQ(Text(e.Values()[i]), Text(direct->Values()[i])) << i;
			EXPECT_EQ(e.Stamps()[i].m_ChangedTick, direct->Stamps()[i].m_ChangedTick) << i;
		}
	}
	EXPECT_EQ(m_World->m_Entities[2]->Values()[Health].GetInt(), 9);
	EXPECT_STREQ(m_World->m_Entities[2]->Values()[Name].GetString(), name.c_str());

	// The table changes: the next entity gets the new baseline.
	StringTable& table = *m_World->m_StringTables[WorldState::StaticBaselineTableSlot];
	table.SetUserData(0, EntityBuilder::Delta(*m_Classes[0], { SetInt(Health, 7), SetString(Name, "y" + name) }));
	ApplyUpdates({ EntityUpdate::Enter(4, 0, 1, {}) });
	EXPECT_EQ(m_World->m_Entities[4]->Values()[Health].GetInt(), 7);
	EXPECT_STREQ(m_World->m_Entities[4]->Values()[Name].GetString(), ("y" + name).c_str());
	EXPECT_EQ(m_World->m_Entities[1]->Values()[Health].GetInt(), 5);
}
