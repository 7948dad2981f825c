/*
 * Builds small demos in memory whose string table snapshot may lack static baselines, runs them
 * through ProcessDemo or DemoPass, and checks the console text, whether an output file appears and
 * which entries it holds. DemoWithBaselines makes the input, Snapshots reads a written demo back,
 * and Names reduces a table to its set of entry names. ProcessDemo returns 0 both when it writes a
 * repaired demo and when there is nothing to repair, so the tests look for the file and the
 * printed lines as well. The expected positions follow from up to 100 blank entries placed between
 * the existing baselines and the added ones.
 */
#include "DataTablesBuilder.h"
#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "StringTableBuilder.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"
#include "support/TempDir.h"

#include "demo/DemoCommandReader.h"
#include "demo/DemoHeader.h"
#include "demo/DemoStringTablesCommand.h"
#include "pass/DemoPass.h"
#include "driver/ProcessDemo.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace demomend;

namespace
{
	using Entry = StringTableBuilder::Entry;

	// A demo with `classes` server classes, a signon packet that creates the
	// baseline and player tables and one snapshot whose baseline table names
	// the classes given.
	DemoBuilder DemoWithBaselines(size_t classes, const std::vector<std::string>& baselines,
		const std::string& extraSnapshotTable = {}, uint32_t capacity = 1024)
	{
		demobuilder::DataTablesBuilder tables;
		// All classes share this one send table, so they differ only in their id and in the
		// "Thing" name that the no-room warning prints.
		tables.Table(demobuilder::SendTableBuilder("ThingTable").Int("value", 8));
		for (size_t i = 0; i < classes; ++i)
			tables.Class(uint16_t(i), "Thing" + std::to_string(i), "ThingTable");

		// Created without entries, so the baselines come from the snapshot alone. The capacity
		// given here is the limit the repair has to stay within.
		auto baselineTable = StringTableBuilder::CreateMessage("instancebaseline", capacity, {});
		auto userTable = StringTableBuilder::CreateMessage("userinfo", 64, { { "0", { 1, 2, 3 } } });

		std::map<std::string, std::vector<Entry>> snapshot;
		for (const std::string& name : baselines)
			snapshot["instancebaseline"].push_back({ name, { 0x00 } });
		// operator[] creates the table when it is not there yet, so the snapshot lists an empty
		// "instancebaseline" even when no baselines are given.
		snapshot["instancebaseline"];
		snapshot["userinfo"] = { { "0", { 1, 2, 3 } } };
		// The signon packet creates only the two tables above, so a name given here is one the
		// demo never created.
		if (!extraSnapshotTable.empty())
			snapshot[extraSnapshotTable] = { { "x" } };

		// The order matters: the classes come first, then the packet that creates the tables, then
		// the snapshot that fills them.
		DemoBuilder demo;
		demo.Header().Command(*tables.Build(0));
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_signon, 1, { baselineTable, userTable }));
		demo.Command(*StringTableBuilder::Snapshot(2, snapshot));
		demo.Stop();
		return demo;
	}

	// The snapshots of a demo file, read back with the library.
	std::vector<std::shared_ptr<DemoStringTablesCommand>> Snapshots(const std::vector<std::byte>& bytes)
	{
		BitIOReader r(ToSharedBytes(bytes), bytes.size());
		DemoHeader header;
		// The commands start after the header, so it has to be read first even though its contents
		// are not used.
		header.ReadElement(r);
		std::vector<std::shared_ptr<DemoStringTablesCommand>> out;
		// Ends when ReadCommand returns a null pointer.
		while (auto command = DemoCommandReader::ReadCommand(r))
		{
			if (command->GetType() == DemoCommandType::dem_stringtables)
				out.push_back(std::static_pointer_cast<DemoStringTablesCommand>(command));
		}
		return out;
	}

	std::set<std::string> Names(const std::vector<StringTableEntry>& entries)
	{
		// Equal names collapse into one, so the set cannot show how many entries a table has; the
		// tests take counts from the vector.
		std::set<std::string> names;
		for (const StringTableEntry& e : entries)
			names.insert(e.m_String);
		return names;
	}
}

TEST(BaselineRepairEndToEnd, MissingBaselinesAreAddedAndTheDemoWritten)
{
	TempDir dir;
	const auto input = dir / "in.dem";
	const auto output = dir / "out.dem";
	DemoWithBaselines(5, { "0", "1", "3" }).WriteFile(input);

	ConsoleCapture capture;
	ASSERT_EQ(ProcessDemo(input.string(), output.string()), 0);
	const std::string text = capture.Out();
	// Three baselines exist and 100 blank entries follow them, at 3 to 102, so the first missing
	// class lands at 103 and the next at 104.
	EXPECT_NE(text.find("Added missing static baseline 2 at position 103\n"
						"Added missing static baseline 4 at position 104\n"),
		std::string::npos)
		<< text;
	EXPECT_NE(text.find("Writing output demo (" + output.string() + ")\n"), std::string::npos) << text;
	ASSERT_TRUE(std::filesystem::exists(output));

	// The written snapshot carries a baseline for every class, each a single
	// zero byte; the player table is untouched.
	const std::vector<std::byte> written = ReadFileBytes(output);
	const auto snapshots = Snapshots(written);
	ASSERT_EQ(snapshots.size(), 1u);
	const auto& baselines = snapshots[0]->m_Tables.at("instancebaseline");
	// 3 existing + 100 blank + 2 added.
	ASSERT_EQ(baselines.size(), 105u);
	EXPECT_EQ(baselines[103].m_String, "2");
	EXPECT_EQ(baselines[104].m_String, "4");
	EXPECT_EQ(UserDataSize(baselines[104].m_UserData), BitPosition(1, 0));
	EXPECT_EQ(UserDataView(baselines[104].m_UserData).ReadUBits(8), 0u);
	for (const char* name : { "0", "1", "2", "3", "4" })
		EXPECT_TRUE(Names(baselines).contains(name)) << name;
	EXPECT_EQ(snapshots[0]->m_Tables.at("userinfo").size(), 1u);

	// Decoded again, the world's table holds them all and nothing is missing.
	capture.Clear();
	// DemoPass is used directly here because the test needs the world after the run, to look at
	// the decoded table and the classes.
	DemoPass again(ToSharedBytes(written), written.size());
	again.Run();
	EXPECT_FALSE(again.IsRepaired());
	EXPECT_EQ(capture.Out().find("Added missing"), std::string::npos);
	const auto table = StringTable::Find(*again.GetWorld(), "instancebaseline");
	ASSERT_TRUE(table);
	EXPECT_EQ(table->GetEntry(104).m_String, "4");
	EXPECT_EQ(again.GetWorld()->m_ServerClasses.size(), 5u);
}

// The repair never lists more baselines than the table holds: the blank
// padding shrinks first, then the classes that find no room are named.
TEST(BaselineRepairEndToEnd, ANearlyFullTableStaysWithinItsCapacity)
{
	struct Case
	{
		const char* name;
		uint32_t capacity;
		size_t written;    // entries of the written snapshot
		size_t firstLeft;  // the first class left without a baseline
	};
	// Both cases have 900 baselines for 1000 classes, so 100 are missing. With room for 1024, 900
	// + 100 leaves 24 entries for the padding and every class fits. With room for 905 there is no
	// padding, and only classes 900 to 904 fit.
	const Case cases[] = {
		{ "the padding shrinks", 1024, 1024, 1000 },
		{ "no padding, some baselines", 905, 905, 905 },
	};
	std::vector<std::string> present;
	for (int i = 0; i < 900; ++i)
		present.push_back(std::to_string(i));
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		DemoWithBaselines(1000, present, {}, c.capacity).WriteFile(dir / "in.dem");
		ConsoleCapture capture;
		ASSERT_EQ(ProcessDemo((dir / "in.dem").string(), (dir / "out.dem").string()), 0) << capture.Out();
		const std::string text = capture.Out();
		EXPECT_EQ(text.find("holds only"), std::string::npos) << text;
		const size_t warning = text.find("Warning: the \"instancebaseline\" table holds at most " +
			std::to_string(c.capacity) + " entries; no room is left for the static baselines of ");
		// 1000 is the number of classes, so here no class is left out and the warning must be
		// absent.
		if (c.firstLeft == 1000)
			EXPECT_EQ(warning, std::string::npos) << text;
		else
		{
			ASSERT_NE(warning, std::string::npos) << text;
			// For the capacity of 905 this is "95 server classes: 905 (Thing905), ", as 1000 - 905
			// = 95.
			EXPECT_NE(text.find(std::to_string(1000 - c.firstLeft) + " server classes: " +
						  std::to_string(c.firstLeft) + " (Thing" + std::to_string(c.firstLeft) + "), "),
				std::string::npos)
				<< text;
			// The list runs on to the last class and is not shortened.
			EXPECT_NE(text.find(", 999 (Thing999)\n"), std::string::npos) << text;
		}

		const auto snapshots = Snapshots(ReadFileBytes(dir / "out.dem"));
		ASSERT_EQ(snapshots.size(), 1u);
		const auto& baselines = snapshots[0]->m_Tables.at("instancebaseline");
		EXPECT_EQ(baselines.size(), c.written);
		const std::set<std::string> names = Names(baselines);
		// Checks the exact boundary: each class below firstLeft has a baseline and each one from
		// there on has none, so classes are served in ascending order.
		for (size_t i = 0; i < 1000; ++i)
			EXPECT_EQ(names.contains(std::to_string(i)), i < c.firstLeft) << i;

		// The written demo reads cleanly again.
		ConsoleCapture again;
		EXPECT_EQ(ProcessDemo((dir / "out.dem").string(), std::string()), 0) << again.Out();
		EXPECT_EQ(again.Out().find("holds only"), std::string::npos) << again.Out();
	}
}

TEST(BaselineRepairEndToEnd, RepairedOutputNeedsNoSecondRepair)
{
	TempDir dir;
	// Class 1 is the one that makes the repair necessary; class 0 needs no entry of its own, as
	// the next test shows.
	DemoWithBaselines(3, { "2" }).WriteFile(dir / "in.dem");
	ConsoleCapture capture;
	ASSERT_EQ(ProcessDemo((dir / "in.dem").string(), (dir / "once.dem").string()), 0);
	// The second run reads this file, so without it the checks below would mean nothing.
	ASSERT_TRUE(std::filesystem::exists(dir / "once.dem"));

	// Drops the first run's "Writing output demo" line, which the last check would otherwise find.
	capture.Clear();
	ASSERT_EQ(ProcessDemo((dir / "once.dem").string(), (dir / "twice.dem").string()), 0);
	EXPECT_FALSE(std::filesystem::exists(dir / "twice.dem"));
	EXPECT_EQ(capture.Out().find("Writing output demo"), std::string::npos);
}

TEST(BaselineRepairEndToEnd, NothingMissingWritesNothing)
{
	struct Case
	{
		const char* name;
		size_t classes;
		std::vector<std::string> baselines;
	};
	// The first case lists the baselines in reverse, since a baseline is matched by its name and
	// not by its position. In the second, class 0 has no entry and still does not count as
	// missing.
	const Case cases[] = {
		{ "every class present", 4, { "3", "2", "1", "0" } },
		{ "class 0 covered by the blank entries", 2, { "1" } },
		{ "no classes", 0, {} },
	};
	for (const Case& c : cases)
	{
		// A new folder for each case, so an output left by one cannot affect the next one's check.
		TempDir dir;
		DemoWithBaselines(c.classes, c.baselines).WriteFile(dir / "in.dem");
		ConsoleCapture capture;
		ASSERT_EQ(ProcessDemo((dir / "in.dem").string(), (dir / "out.dem").string()), 0) << c.name;
		EXPECT_FALSE(std::filesystem::exists(dir / "out.dem")) << c.name;
		const std::string text = capture.Out();
		EXPECT_EQ(text.find("Added missing"), std::string::npos) << c.name << text;
		EXPECT_EQ(text.find("Writing output demo"), std::string::npos) << c.name << text;
	}
}

TEST(BaselineRepairEndToEnd, SnapshotTableTheDemoNeverCreated)
{
	// The unknown table is reported, kept in the written snapshot, and does
	// not stop the repair.
	TempDir dir;
	DemoWithBaselines(2, {}, "lights").WriteFile(dir / "in.dem");
	ConsoleCapture capture;
	ASSERT_EQ(ProcessDemo((dir / "in.dem").string(), (dir / "out.dem").string()), 0);
	const std::string text = capture.Out();
	EXPECT_NE(text.find("Warning: dem_stringtables snapshot has table \"lights\""), std::string::npos) << text;
	// No baselines exist, so the 100 blank entries take 0 to 99 and class 1 lands at 100. Had
	// class 0 been added too, it would have taken that position.
	EXPECT_NE(text.find("Added missing static baseline 1 at position 100\n"), std::string::npos) << text;
	ASSERT_TRUE(std::filesystem::exists(dir / "out.dem"));
	const auto snapshots = Snapshots(ReadFileBytes(dir / "out.dem"));
	ASSERT_EQ(snapshots.size(), 1u);
	EXPECT_EQ(snapshots[0]->m_Tables.count("lights"), 1u);
}

TEST(BaselineRepairEndToEnd, PrintStringTablesListsTheCreatedEntries)
{
	const DemoBuilder demo = DemoWithBaselines(1, { "0" });
	// Must be set before the pass runs, as the entries are printed during the run.
	PrintFlagsGuard flags({ .stringTables = true });
	ConsoleCapture capture;
	DemoPass pass(demo.SharedBytes(), demo.Size());
	pass.Run();
	// The entry matched is the player table's: its "0" carries three bytes, shown as 3 bytes and 0
	// bits. The baseline of the same name has one byte and comes from the snapshot, not from the
	// table's creation.
	EXPECT_NE(capture.Out().find("\tentry 0: \"0\" (userData: 3:0)\n"), std::string::npos) << capture.Out();
}
