/*
 * Calls RepairStaticBaselines on hand-made snapshots and checks the entry list, the returned flag
 * and the console text. The list is expected to keep its own entries first, then blank padding,
 * then the baselines that were added. The flag is true only when a baseline was added; padding
 * alone leaves it false. The world supplies the server classes and, where it has the table, the
 * capacity. Each test captures the console before the call.
 */
#include "StringTableBuilder.h"
#include "bitio/MalformedDemo.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "datatables/ServerClass.h"
#include "demo/DemoStringTablesCommand.h"
#include "stringtables/StringTable.h"
#include "pass/RepairStaticBaselines.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

using namespace demomend;

namespace
{
	using Entry = StringTableBuilder::Entry;

	// resize leaves null class pointers, so this world suits only cases that need no class name.
	// It has no string tables either, so no capacity limits the list.
	std::shared_ptr<WorldState> WorldWithClasses(size_t count)
	{
		auto world = WorldState::Create();
		world->m_ServerClasses.resize(count); // only the count matters here
		return world;
	}
}

TEST(RepairStaticBaselines, AddsWhatIsMissing)
{
	struct Case
	{
		const char* name;
		size_t classes;
		std::vector<std::string> names;
		std::vector<std::string> added;
		std::string lines;
	};
	// Positions count from the start of the list: in "gaps", 3 names and 100 blanks put the first
	// addition at 103 and the next at 104. In the atoi case "07", "12abc" and " +3" stand for 7,
	// 12 and 3, while class 0 is covered by the blanks.
	const Case cases[] = {
		{ "no classes yet", 0, { "0" }, {}, "" },
		{ "all present", 10, { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" }, {}, "" },
		{ "gaps", 5, { "0", "1", "3" }, { "2", "4" },
			"Added missing static baseline 2 at position 103\nAdded missing static baseline 4 at position 104\n" },
		{ "names read as atoi reads them", 13, { "07", "12abc", " +3", "1", "2", "4", "5", "6", "8", "9", "10", "11" },
			{}, "" },
		{ "class 0 is covered by the blank entries", 2, { "1" }, {}, "" },
		{ "negative and huge names count for nothing", 2, { "-1", "99999999999999999999" }, { "1" },
			"Added missing static baseline 1 at position 102\n" },
	};
	for (const Case& c : cases)
	{
		auto world = WorldWithClasses(c.classes);
		DemoStringTablesCommand cmd;
		// This reference is used after "other" is inserted and after the repair, so it must stay
		// valid through both.
		std::vector<StringTableEntry>& list = cmd.m_Tables["instancebaseline"];
		for (const std::string& n : c.names)
			list.push_back({ n, StringTableBuilder::UserData({ 0x11 }) });
		// A second table that the repair has to leave alone; its size is checked at the end.
		cmd.m_Tables["other"].push_back({ "x", {} });

		ConsoleCapture out;
		const bool added = RepairStaticBaselines(*world, cmd);
		EXPECT_EQ(added, !c.added.empty()) << c.name;
		EXPECT_EQ(out.Out(), c.lines) << c.name;

		ASSERT_EQ(list.size(), c.names.size() + 100 + c.added.size()) << c.name;
		for (size_t i = 0; i < 100; ++i)
		{
			const StringTableEntry& blank = list[c.names.size() + i];
			EXPECT_EQ(blank.m_String, "") << c.name;
			// Index 0 is the alternative for no user data, which is why the size is zero as well.
			EXPECT_EQ(blank.m_UserData.index(), 0u) << c.name;
			EXPECT_EQ(UserDataSize(blank.m_UserData), BitPosition()) << c.name;
		}
		for (size_t i = 0; i < c.added.size(); ++i)
		{
			const StringTableEntry& entry = list[c.names.size() + 100 + i];
			EXPECT_EQ(entry.m_String, c.added[i]) << c.name;
			// An added baseline does hold data: a single zero byte, unlike the 0x11 of the entries
			// that were there before.
			EXPECT_EQ(entry.m_UserData.index(), 1u) << c.name;
			EXPECT_EQ(UserDataSize(entry.m_UserData), BitPosition(1, 0)) << c.name;
			EXPECT_EQ(UserDataView(entry.m_UserData).ReadUBits(8), 0u) << c.name;
		}
		EXPECT_EQ(cmd.m_Tables["other"].size(), 1u) << c.name;
	}
}

// The world's table bounds the list: padding goes first, then baselines,
// and the classes left without one are named in a yellow warning.
TEST(RepairStaticBaselines, NeverListsMoreThanTheTableHolds)
{
	struct Case
	{
		const char* name;
		uint32_t capacity;
		size_t classes;
		std::vector<std::string> names;
		size_t blanks;
		std::vector<std::string> added;
		std::string warning;
	};
	// Padding gets what is left after the names and the missing baselines: 10 - 2 - 3 = 5 in the
	// second case. With no blanks, class 0 counts as missing: capacity 4 less 2 names leaves room
	// for 0 and 3, and 4 goes into the warning. In the overfull case the room has to count as
	// zero, where an unsigned 1 - 2 would wrap.
	const Case cases[] = {
		{ "room for all", 200, 3, { "1" }, 100, { "2" }, "" },
		{ "the padding shrinks", 10, 5, { "0", "1" }, 5, { "2", "3", "4" }, "" },
		{ "no padding; class 0 needs its own entry", 4, 5, { "1", "2" }, 0, { "0", "3" },
			"\x1b[93mWarning: the \"instancebaseline\" table holds at most 4 entries; no room is left for the static "
			"baselines of 1 server classes: 4 (C4)\x1b[0m\n" },
		{ "full", 2, 4, { "0", "1" }, 0, {},
			"\x1b[93mWarning: the \"instancebaseline\" table holds at most 2 entries; no room is left for the static "
			"baselines of 2 server classes: 2 (C2), 3 (C3)\x1b[0m\n" },
		{ "overfull already", 1, 3, { "0", "1" }, 0, {},
			"\x1b[93mWarning: the \"instancebaseline\" table holds at most 1 entries; no room is left for the static "
			"baselines of 1 server classes: 2 (C2)\x1b[0m\n" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto world = WorldState::Create();
		// Real classes are needed here, because the warning prints number and name, as in "4
		// (C4)".
		for (size_t i = 0; i < c.classes; ++i)
			world->m_ServerClasses.push_back(
				std::make_shared<ServerClass>(uint16_t(i), "C" + std::to_string(i), nullptr, std::string()));
		// The table holds no entries of its own; it is here for its capacity.
		world->m_StringTables[0] = StringTable::Create(world, "instancebaseline", c.capacity, std::nullopt, std::nullopt);
		world->m_StringTableCount = 1;

		DemoStringTablesCommand cmd;
		std::vector<StringTableEntry>& list = cmd.m_Tables["instancebaseline"];
		for (const std::string& n : c.names)
			list.push_back({ n, StringTableBuilder::UserData({ 0x11 }) });

		ConsoleCapture out;
		EXPECT_EQ(RepairStaticBaselines(*world, cmd), !c.added.empty());
		ASSERT_EQ(list.size(), c.names.size() + c.blanks + c.added.size());
		for (size_t i = 0; i < c.blanks; ++i)
			EXPECT_EQ(list[c.names.size() + i].m_String, "");
		for (size_t i = 0; i < c.added.size(); ++i)
			EXPECT_EQ(list[c.names.size() + c.blanks + i].m_String, c.added[i]);
		const std::string raw = out.Raw();
		// Cuts off the lines about added baselines that come before the warning. The rest is
		// compared to its end, so nothing may follow the warning.
		const size_t warning = raw.find("\x1b[93mWarning");
		EXPECT_EQ(warning == std::string::npos ? std::string() : raw.substr(warning), c.warning);
	}
}

TEST(RepairStaticBaselines, GreenLines)
{
	auto world = WorldWithClasses(2);
	DemoStringTablesCommand cmd;
	// operator[] creates the table with an empty list, so the 100 blanks take positions 0 to 99
	// and class 1 lands at 100.
	cmd.m_Tables["instancebaseline"];
	ConsoleCapture out;
	RepairStaticBaselines(*world, cmd);
	EXPECT_EQ(out.Raw(), "\x1b[92mAdded missing static baseline 1 at position 100\x1b[0m\n");
}

TEST(RepairStaticBaselines, EverySnapshotIsRepairedOnItsOwn)
{
	auto world = WorldWithClasses(3);
	auto first = StringTableBuilder::Snapshot(1, { { "instancebaseline", { { "1" } } } });
	auto second = StringTableBuilder::Snapshot(2, { { "instancebaseline", { { "1" } } } });
	ConsoleCapture out;
	EXPECT_TRUE(RepairStaticBaselines(*world, *first));
	EXPECT_TRUE(RepairStaticBaselines(*world, *second));
	// 1 name, 100 blanks and the baseline for class 2 make 102, so the first repair must not spare
	// the second snapshot its own.
	EXPECT_EQ(second->m_Tables["instancebaseline"].size(), 102u);
	EXPECT_EQ(second->m_Tables["instancebaseline"].back().m_String, "2");
}

TEST(RepairStaticBaselines, SnapshotWithoutTheTable)
{
	auto world = WorldWithClasses(3);
	// The name differs only in case, which must not count as a match.
	auto cmd = StringTableBuilder::Snapshot(1, { { "InstanceBaseline", {} } });
	try
	{
		RepairStaticBaselines(*world, *cmd);
		// FAIL returns from the test instead of throwing, so the handler below does not see it. An
		// exception of another type is not caught here and fails the test.
		FAIL() << "no exception";
	}
	catch (const MalformedDemo& e)
	{
		EXPECT_STREQ(e.what(), "invalid map<K, T> key");
	}
}
