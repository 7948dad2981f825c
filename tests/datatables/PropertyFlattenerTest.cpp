#include "DataTablesBuilder.h"
#include "bitio/MalformedDemo.h"
#include "support/Numbered.h"

#include "bitio/ParseException.h"
#include "datatables/PropertyFlattener.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"

#include <gtest/gtest.h>

#include <string>

#include <map>
#include <stdexcept>

using namespace demomend;

using demobuilder::SendTableBuilder;

namespace
{
	constexpr SendPropFlags Often = SendPropFlags::ChangesOften;
	constexpr SendPropFlags Collapse = SendPropFlags::Collapsible;

	// Tables by name with their references linked, as the data tables
	// command leaves them.
	struct Tables
	{
		std::vector<std::shared_ptr<SendTable>> m_List;

		explicit Tables(std::initializer_list<SendTableBuilder> builders)
		{
			for (const auto& b : builders)
				m_List.push_back(b.Build());
			for (const auto& table : m_List)
				for (const auto& def : table->m_Properties)
					if (def->m_Type == SendPropType::Datatable)
						def->m_DataTable = (*this)[*def->m_ExcludeName];
		}

		std::shared_ptr<SendTable> operator[](const std::string& name) const
		{
			for (const auto& t : m_List)
				if (t->m_Name == name)
					return t;
			return nullptr;
		}
	};

	std::vector<std::string> Names(const std::vector<std::shared_ptr<SendPropDefinition>>& list)
	{
		std::vector<std::string> names;
		for (const auto& def : list)
			names.push_back(def->m_Name);
		return names;
	}

	std::vector<std::string> FlatNames(const Tables& tables, const std::string& root)
	{
		PropertyFlattener flattener;
		flattener.Flatten(*tables[root]);
		return Names(tables[root]->m_FlatProperties);
	}
}

TEST(PropertyFlattener, Order)
{
	const struct
	{
		const char* name;
		Tables tables;
		std::vector<std::string> expected; // flat list of the first table
	} cases[] = {
		{ "plain table keeps stream order",
			Tables{ SendTableBuilder("T").Int("a", 1).Float("b", 8, 0, 1).String("c") }, { "a", "b", "c" } },
		{ "non-collapsible sub-table comes first, even after an own property",
			Tables{ SendTableBuilder("B").Int("b1", 1).DataTable("ref", "A").Int("b2", 1),
				SendTableBuilder("A").Int("a1", 1).Int("a2", 1) },
			{ "a1", "a2", "b1", "b2" } },
		{ "collapsible sub-table is merged in place",
			Tables{ SendTableBuilder("B").Int("b1", 1).DataTable("ref", "A", Collapse).Int("b2", 1),
				SendTableBuilder("A").Int("a1", 1).Int("a2", 1) },
			{ "b1", "a1", "a2", "b2" } },
		{ "sub-tables depth first, in the order met",
			Tables{ SendTableBuilder("T").DataTable("r1", "A").Int("t", 1).DataTable("r2", "C"),
				SendTableBuilder("A").DataTable("r", "B").Int("a", 1), SendTableBuilder("B").Int("b", 1),
				SendTableBuilder("C").Int("c", 1) },
			{ "b", "a", "c", "t" } },
		{ "collapsible inside non-collapsible inside collapsible",
			Tables{ SendTableBuilder("T").Int("t1", 1).DataTable("r", "A", Collapse).Int("t2", 1),
				SendTableBuilder("A").Int("a1", 1).DataTable("r", "B").Int("a2", 1),
				SendTableBuilder("B").Int("b1", 1).DataTable("r", "C", Collapse).Int("b2", 1),
				SendTableBuilder("C").Int("c1", 1) },
			{ "b1", "c1", "b2", "t1", "a1", "a2", "t2" } },
		{ "exclude reaches through several levels and removes every occurrence",
			Tables{ SendTableBuilder("T").Int("t1", 1).DataTable("m", "M").DataTable("a", "A", Collapse).Exclude("x", "A"),
				SendTableBuilder("M").Int("m1", 1).DataTable("a", "A", Collapse),
				SendTableBuilder("A").Int("x", 1).Int("a2", 1) },
			{ "m1", "a2", "t1", "a2" } },
		{ "exclude inside a referred table also removes properties met before it",
			Tables{ SendTableBuilder("T").DataTable("a", "A", Collapse).DataTable("b", "B").Int("x", 1),
				SendTableBuilder("A").Int("x", 1).Int("a", 1), SendTableBuilder("B").Exclude("x", "A").Int("b", 1) },
			{ "b", "a", "x" } },
		{ "excluded data table property is skipped with everything below it",
			Tables{ SendTableBuilder("T").DataTable("sub", "A").Int("t", 1).Exclude("sub", "T"),
				SendTableBuilder("A").Int("a", 1) },
			{ "t" } },
		{ "exclude matches the owning table's name, not another table's property",
			Tables{ SendTableBuilder("T").Int("x", 1).DataTable("a", "A").Exclude("x", "Other"),
				SendTableBuilder("A").Int("x", 1) },
			{ "x", "x" } },
		{ "ChangesOften at several depths",
			Tables{ SendTableBuilder("T")
						.Int("a", 1)
						.Int("B", 1, Often)
						.DataTable("s", "S")
						.Int("c", 1)
						.DataTable("cc", "C", Collapse),
				SendTableBuilder("S").Int("s1", 1).Int("S2", 1, Often),
				SendTableBuilder("C").Int("C1", 1, Often).Int("c2", 1) },
			// before the move: s1 S2 a B c C1 c2
			{ "S2", "B", "C1", "s1", "c", "a", "c2" } },
		{ "arrays are listed, their elements and data tables are not",
			Tables{ SendTableBuilder("T")
						.Array("arr", 3, demobuilder::MakeProp(SendPropType::Int, "elem", SendPropFlags::None, 4))
						.DataTable("a", "A", Collapse)
						.Vector("v", 8, 0, 1),
				SendTableBuilder("A") },
			{ "arr", "v" } },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(FlatNames(c.tables, c.tables.m_List.front()->m_Name), c.expected);
	}
}

TEST(PropertyFlattener, ChangesOftenSwapOrder)
{
	const struct
	{
		std::vector<bool> often;
		std::vector<std::string> expected;
	} cases[] = {
		{ { false, true, false, true }, { "p1", "p3", "p2", "p0" } }, // [a, B, c, D] -> [B, D, c, a]
		{ { false, false, false }, { "p0", "p1", "p2" } },
		{ { true, true, false }, { "p0", "p1", "p2" } },
		{ { false, false, true }, { "p2", "p1", "p0" } },
		{ {}, {} },
	};
	for (const auto& c : cases)
	{
		PropertyFlattener::DefinitionList list;
		for (size_t i = 0; i < c.often.size(); ++i)
			list.push_back(demobuilder::MakeProp(SendPropType::Int, Numbered("p", i),
				c.often[i] ? Often : SendPropFlags::None, 1));
		PropertyFlattener::MoveChangesOftenToFront(list);
		EXPECT_EQ(Names(list), c.expected);
	}
}

TEST(PropertyFlattener, ExcludesAreGatheredFromEveryTableEntered)
{
	// Gathering enters every referred table, also one whose reference is
	// excluded, and keeps the definitions themselves.
	Tables tables{ SendTableBuilder("T").Exclude("e1", "X").DataTable("sub", "A").Exclude("sub", "T"),
		SendTableBuilder("A").Exclude("e2", "Y").DataTable("b", "B", Collapse), SendTableBuilder("B").Exclude("e3", "Z") };
	PropertyFlattener flattener;
	flattener.Flatten(*tables["T"]);
	EXPECT_EQ(Names(tables["T"]->m_Excludes), (std::vector<std::string>{ "e1", "e2", "e3", "sub" }));
	EXPECT_EQ(tables["T"]->m_Excludes[1], tables["A"]->m_Properties[0]);
	EXPECT_TRUE(tables["T"]->m_FlatProperties.empty());

	// The flat list shares the definitions of the tables.
	Tables shared{ SendTableBuilder("T").DataTable("a", "A"), SendTableBuilder("A").Int("x", 1) };
	PropertyFlattener().Flatten(*shared["T"]);
	ASSERT_EQ(shared["T"]->m_FlatProperties.size(), 1u);
	EXPECT_EQ(shared["T"]->m_FlatProperties[0], shared["A"]->m_Properties[0]);
}

TEST(PropertyFlattener, MalformedReferenceGraphs)
{
	const auto expectMalformed = [](const Tables& tables) {
		try
		{
			PropertyFlattener::FlattenAll(tables.m_List);
			FAIL() << "no exception";
		}
		catch (const ParseException& e)
		{
			FAIL() << "unexpected ParseException: " << e.what();
		}
		catch (const MalformedDemo& e)
		{
			EXPECT_STREQ(e.what(), "malformed demo");
		}
	};
	expectMalformed(Tables{ SendTableBuilder("T").Int("a", 1).DataTable("self", "T") });
	expectMalformed(Tables{ SendTableBuilder("T").DataTable("a", "A", Collapse), SendTableBuilder("A").DataTable("b", "B"),
		SendTableBuilder("B").Int("b", 1).DataTable("back", "A") });
	// A cycle below an excluded reference is still walked while gathering.
	expectMalformed(Tables{ SendTableBuilder("T").DataTable("sub", "A").Exclude("sub", "T"),
		SendTableBuilder("A").DataTable("loop", "A") });
	// An unlinked reference.
	expectMalformed(Tables{ SendTableBuilder("T").DataTable("missing", "Nowhere") });

	// References shared by many paths are not a cycle, but can multiply the
	// walk: a chain of tables each referring twice to the next.
	std::vector<SendTableBuilder> chain;
	for (int i = 0; i < 16; ++i)
	{
		SendTableBuilder b(Numbered("D", i));
		b.Int("v", 1);
		if (i < 15)
			b.DataTable("l", Numbered("D", i + 1)).DataTable("r", Numbered("D", i + 1));
		chain.push_back(b);
	}
	Tables diamonds{ chain[0] };
	for (size_t i = 1; i < chain.size(); ++i)
		diamonds.m_List.push_back(chain[i].Build());
	for (const auto& table : diamonds.m_List)
		for (const auto& def : table->m_Properties)
			if (def->m_Type == SendPropType::Datatable)
				def->m_DataTable = diamonds[*def->m_ExcludeName];
	PropertyFlattener limited(10000);
	EXPECT_THROW(limited.Flatten(*diamonds["D0"]), ParseException);
	PropertyFlattener enough(1000000);
	enough.Flatten(*diamonds["D0"]);
	EXPECT_EQ(diamonds["D0"]->m_FlatProperties.size(), 65535u);

	// Nesting deeper than the limit.
	std::vector<std::shared_ptr<SendTable>> deep;
	for (size_t i = 0; i <= PropertyFlattener::MaxDepth; ++i)
	{
		SendTableBuilder b(Numbered("L", i));
		if (i < PropertyFlattener::MaxDepth)
			b.DataTable("next", Numbered("L", i + 1));
		deep.push_back(b.Build());
	}
	for (size_t i = 0; i + 1 < deep.size(); ++i)
		deep[i]->m_Properties[0]->m_DataTable = deep[i + 1];
	EXPECT_THROW(PropertyFlattener().Flatten(*deep[0]), ParseException);
	PropertyFlattener().Flatten(*deep[1]); // exactly MaxDepth levels
}

// One element table reached through three references: its property's full
// name repeats, so each gets the path of references from the class's table;
// a property unique in the class keeps the table-and-name form. The names
// follow their properties when ChangesOften moves them.
TEST(PropertyFlattener, UniqueNames)
{
	Tables tables{ SendTableBuilder("DT_Player").DataTable("m_List", "DT_List", Collapse).Int("m_iHealth", 8, Often),
		SendTableBuilder("DT_List").DataTable("000", "DT_Item").DataTable("001", "DT_Item").DataTable("002", "DT_Item"),
		SendTableBuilder("DT_Item").Int("m_Index", 4) };
	PropertyFlattener().Flatten(*tables["DT_Player"]);
	const SendTable& player = *tables["DT_Player"];
	std::vector<std::string> names;
	for (size_t i = 0; i < player.m_FlatProperties.size(); ++i)
		names.push_back(player.GetUniqueName(i));
	EXPECT_EQ(names, (std::vector<std::string>{ "DT_Player.m_iHealth", "m_List.001.m_Index", "m_List.002.m_Index",
						 "m_List.000.m_Index" }));
	EXPECT_EQ(player.GetUniqueName(4), "");

	// Names the data repeats however they are formed are numbered.
	Tables twice{ SendTableBuilder("T").Int("a", 1).Int("a", 1).DataTable("x", "X").DataTable("x", "X"),
		SendTableBuilder("X").Int("b", 1) };
	EXPECT_EQ(PropertyFlattener::UniqueNames(*(PropertyFlattener().Flatten(*twice["T"]), twice["T"])),
		(std::vector<std::string>{ "x.b", "x.b#2", "a", "a#2" }));
}

// A flat list views its definitions without owning each: the table holds
// the tables it reaches, and the codings made from the list hold the table's
// own definitions and those tables, so that entities may outlive the tables.
// Nothing holds anything in a circle: once the codings go, all is freed.
TEST(PropertyFlattener, ListsAndCodingsKeepWhatTheyView)
{
	auto tables = std::make_unique<Tables>(std::initializer_list<SendTableBuilder>{
		SendTableBuilder("T").Int("a", 4).DataTable("s", "S").DataTable("c", "C", Collapse),
		SendTableBuilder("S").Int("s1", 4),
		SendTableBuilder("C").Int("c1", 4).DataTable("d", "D"),
		SendTableBuilder("D").Int("d1", 4, Often),
		SendTableBuilder("Unreached").Int("u", 4),
	});
	std::shared_ptr<SendTable> root = (*tables)["T"];
	PropertyFlattener().Flatten(*root);
	const std::vector<std::string> flat = Names(root->m_FlatProperties);
	ASSERT_EQ(flat, (std::vector<std::string>{ "d1", "s1", "a", "c1" }));
	std::map<std::string, std::weak_ptr<SendTable>> held;
	for (const char* name : { "S", "C", "D", "Unreached" })
		held[name] = (*tables)[name];
	tables.reset();

	EXPECT_TRUE(held["Unreached"].expired());
	for (const char* name : { "S", "C", "D" })
		EXPECT_FALSE(held[name].expired()) << name;
	EXPECT_EQ(Names(root->m_FlatProperties), flat);

	std::shared_ptr<const SendTable::FlatCodings> codings = root->GetFlatCodings();
	const std::weak_ptr<SendTable> rootHeld = root;
	root.reset();
	EXPECT_TRUE(rootHeld.expired());
	EXPECT_EQ(Names(codings->m_Definitions), flat);
	codings.reset();
	for (const char* name : { "S", "C", "D" })
		EXPECT_TRUE(held[name].expired()) << name;
}

// Tables flattened together reuse what the walks found below a table the
// first time it was met (the excludes gathered; without excludes, a
// non-collapsible sub-table's flat list): every table gets the lists it
// gets alone, at the same cost, and the limits fall where they fall for
// the walks alone.
TEST(PropertyFlattener, TablesFlattenedTogetherAsEachAlone)
{
	using Build = Tables (*)();
	// Excludes at several levels, shared sub-tables.
	const Build withExcludes = [] {
		return Tables{ SendTableBuilder("T1").DataTable("s", "S").Int("own", 1).Exclude("x", "U"),
			SendTableBuilder("T2").DataTable("a", "S", Collapse).DataTable("b", "S").Exclude("y", "S"),
			SendTableBuilder("S").Exclude("e1", "X").Int("y", 2, Often).DataTable("u", "U", Collapse).Int("z", 3),
			SendTableBuilder("U").Exclude("e2", "T1").Int("x", 4).Int("w", 5, Often),
			SendTableBuilder("T3").DataTable("t2", "T2").DataTable("t1", "T1", Collapse).DataTable("u", "U") };
	};
	// None: sub-tables met again under other tables, twice in one tree, at
	// other depths, with nothing below them, with collapsible ones inside.
	const Build withoutExcludes = [] {
		return Tables{ SendTableBuilder("C1").DataTable("base", "Base").Int("own", 1).DataTable("k", "K"),
			SendTableBuilder("Base").Int("b1", 1, Often).DataTable("inner", "Inner").DataTable("m", "Mixed", Collapse)
				.Int("b2", 2),
			SendTableBuilder("Inner").DataTable("empty", "Empty").Int("i1", 3).DataTable("deep", "Deep").Int("i2", 4, Often),
			SendTableBuilder("Deep").Int("d", 5),
			SendTableBuilder("Empty"),
			SendTableBuilder("Mixed").Int("m1", 6).DataTable("deep", "Deep").Int("m2", 7),
			SendTableBuilder("K").DataTable("empty", "Empty").Int("k", 8),
			SendTableBuilder("C2").Int("first", 9, Often).DataTable("k", "K").DataTable("base", "Base")
				.DataTable("again", "Base").DataTable("m", "Mixed"),
			SendTableBuilder("C3").DataTable("c1", "C1").DataTable("c2", "C2", Collapse).DataTable("inner", "Inner") };
	};
	struct Lists
	{
		std::vector<std::string> m_Excludes, m_Flat, m_Names;
		std::vector<uint32_t> m_Paths;
		// Each reference: its parent and the data table property's name.
		std::vector<std::pair<uint32_t, std::string>> m_References;
		bool operator==(const Lists&) const = default;
	};
	const auto listsOf = [](const SendTable& t) {
		Lists lists{ Names(t.m_Excludes), Names(t.m_FlatProperties), PropertyFlattener::UniqueNames(t), t.m_FlatPaths, {} };
		for (const auto& reference : t.m_FlatReferences)
			lists.m_References.emplace_back(reference.m_Parent, reference.m_Datatable->m_Name);
		return lists;
	};

	for (const Build build : { withExcludes, withoutExcludes })
	{
		const Tables together = build();
		const uint64_t work = PropertyFlattener::FlattenAll(together.m_List);
		const Tables alone = build();
		uint64_t workAlone = 0;
		uint64_t listed = 0;
		uint64_t references = 0;
		for (size_t i = 0; i < alone.m_List.size(); ++i)
		{
			SCOPED_TRACE(alone.m_List[i]->m_Name);
			PropertyFlattener flattener;
			flattener.Flatten(*alone.m_List[i]);
			workAlone += flattener.WorkSpent();
			EXPECT_EQ(listsOf(*together.m_List[i]), listsOf(*alone.m_List[i]));
			listed += alone.m_List[i]->m_Excludes.size() + alone.m_List[i]->m_FlatProperties.size();
			references += alone.m_List[i]->m_FlatReferences.size();
		}
		EXPECT_EQ(work, workAlone);

		const auto failure = [&](uint64_t workBudget, uint64_t flatBudget) -> std::string {
			try
			{
				PropertyFlattener::FlattenAll(build().m_List, workBudget, flatBudget);
				return "";
			}
			catch (const BudgetExceeded& e)
			{
				return e.what();
			}
		};
		ASSERT_LT(references, listed);
		EXPECT_EQ(failure(work, listed), "");
		EXPECT_NE(failure(work - 1, listed).find("exceeds the work limit of"), std::string::npos);
		EXPECT_NE(failure(work, listed - 1).find("flat properties and excludes in all"), std::string::npos);
	}
	Tables some = withExcludes();
	PropertyFlattener::FlattenAll(some.m_List);
	EXPECT_EQ(Names(some["T3"]->m_Excludes), (std::vector<std::string>{ "e1", "e2", "e1", "e2", "y", "e1", "e2", "x", "e2" }));
	Tables none = withoutExcludes();
	PropertyFlattener::FlattenAll(none.m_List);
	EXPECT_EQ(Names(none["C2"]->m_FlatProperties),
		(std::vector<std::string>{ "i2", "b1", "i2", "b1", "first", "d", "m1", "m2", "b2", "d", "i1", "i1", "d", "k",
			"m1", "m2", "b2", "d", "m1", "m2", "d" }));

	// A table first met near the top of a long chain is met again one level
	// lower: there it nests one level too deep. Once the chain hangs off an
	// excluded reference, which only gathering the excludes walks; once it
	// leads to a property, without excludes.
	for (const bool excluded : { true, false })
	{
		SCOPED_TRACE(excluded ? "excluded" : "plain");
		std::vector<std::shared_ptr<SendTable>> deep;
		for (size_t i = 0; i <= PropertyFlattener::MaxDepth; ++i)
		{
			SendTableBuilder b(Numbered("L", i));
			if (i < PropertyFlattener::MaxDepth)
				b.DataTable("next", Numbered("L", i + 1));
			else
				b.Int("bottom", 1);
			if (i == 0 && excluded)
				b.Exclude("next", Numbered("L", 0));
			deep.push_back(b.Build());
		}
		for (size_t i = 0; i + 1 < deep.size(); ++i)
			deep[i]->m_Properties[0]->m_DataTable = deep[i + 1];
		std::vector<std::shared_ptr<SendTable>> upwards(deep.rbegin(), deep.rend());
		upwards.pop_back(); // all but L0, deepest first: each fits
		PropertyFlattener::FlattenAll(upwards);
		EXPECT_EQ(deep[1]->m_FlatProperties.size(), 1u);
		upwards.push_back(deep[0]);
		EXPECT_THROW(PropertyFlattener::FlattenAll(upwards), ParseException);
	}
}
