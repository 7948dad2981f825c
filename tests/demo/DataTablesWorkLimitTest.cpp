// Data tables commands whose reference trees are exponentially larger than
// the commands themselves: flattening must be refused after work in
// proportion to the command's size, and a flat list (which every entity of
// the class holds a value for) must not be much longer than the definitions.

#include "DataTablesBuilder.h"
#include "support/ConsoleCapture.h"
#include "support/Numbered.h"

#include "bitio/BitIOWriter.h"
#include "bitio/ParseException.h"
#include "datatables/PropertyFlattener.h"
#include "demo/DemoDataTablesCommand.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <string>

using namespace demomend;

using demobuilder::DataTablesBuilder;
using demobuilder::SendTableBuilder;

namespace
{
	// `tables` tables, each referring twice to the next; the last holds one
	// integer, which the first table's flat list holds 2^(tables - 1) times.
	BitIOWriter Doubling(int tables)
	{
		DataTablesBuilder builder;
		for (int i = 0; i < tables; ++i)
		{
			SendTableBuilder table(Numbered("T", i));
			if (i + 1 < tables)
				table.DataTable("a", Numbered("T", i + 1)).DataTable("b", Numbered("T", i + 1));
			else
				table.Int("x", 1);
			builder.Table(table);
		}
		BitIOWriter written;
		builder.Build()->WriteElement(written);
		written.Seek(BitPosition(), demomend::Seek::Start);
		return written;
	}

	std::string ReadError(BitIOReader data)
	{
		ConsoleCapture console;
		DemoDataTablesCommand command;
		try
		{
			command.ReadElement(data);
		}
		catch (const ParseException& e)
		{
			return e.what();
		}
		return "";
	}
}

TEST(DataTablesWorkLimit, SmallCommandWithExponentialReferencesIsRefusedEarly)
{
	// 2^39 paths to the last table in under a kilobyte.
	constexpr int Tables = 40;
	BitIOWriter written = Doubling(Tables);
	ASSERT_LT(written.Size().m_Bytes, 1024u);

	const uint64_t definitions = 2 * (Tables - 1) + 1;
	const uint64_t expectedLimit = definitions * PropertyFlattener::WorkPerDefinition;
	ASSERT_LT(expectedLimit, PropertyFlattener::DefaultWorkBudget / 100);

	EXPECT_EQ(ReadError(written), "Flattening the send tables exceeds the work limit of " +
			std::to_string(expectedLimit) + "; the data table references of T0 are too large");
}

TEST(DataTablesWorkLimit, FlatListsMuchLongerThanTheDefinitionsAreRefused)
{
	// 8 tables: T0 flattens to 128 properties from 15 definitions, which is
	// accepted; 12 tables: 2048 from 23, which is not.
	EXPECT_EQ(ReadError(Doubling(8)), "");
	EXPECT_EQ(ReadError(Doubling(12)),
		"Send table T0 flattens to 2048 properties, more than 4 times the 23 property definitions of the data "
		"tables command");
}

// Every table holds its own flat list and excludes: 1100 tables that each
// refer to one table of 1000 integers (or excludes) hold 1.1 million entries
// from 2100 definitions. Each list on its own is short and the walk is
// cheap; the total is refused while it is listed.
TEST(DataTablesWorkLimit, ListsOfAllTablesAreBounded)
{
	auto build = [](int tables, bool excludes) {
		DataTablesBuilder builder;
		SendTableBuilder shared("DT_Shared");
		for (int i = 0; i < 1000; ++i)
		{
			if (excludes)
				shared.Exclude(Numbered("p", i), "DT_Other");
			else
				shared.Int(Numbered("p", i), 1);
		}
		builder.Table(shared);
		for (int i = 0; i < tables; ++i)
			builder.Table(SendTableBuilder(Numbered("T", i)).DataTable("base", "DT_Shared"));
		BitIOWriter written;
		builder.Build()->WriteElement(written);
		written.Seek(BitPosition(), demomend::Seek::Start);
		return written;
	};
	// DT_Shared and each T before the one that crosses the limit list 1000.
	const int crossing = static_cast<int>(PropertyFlattener::MinFlatBudget / 1000) - 1;
	const std::string refused = "Flattening the send tables lists more than " +
		std::to_string(PropertyFlattener::MinFlatBudget) + " flat properties and excludes in all; the data table " +
		"references of " + Numbered("T", crossing) + " are too large";
	for (const bool excludes : { false, true })
	{
		SCOPED_TRACE(excludes ? "excludes" : "flat properties");
		EXPECT_EQ(ReadError(build(900, excludes)), ""); // 901000 entries
		EXPECT_EQ(ReadError(build(1100, excludes)), refused);
	}
}

// Each command may take work in proportion to its own definitions; a demo of
// many commands draws them all from the budget of the pass.
TEST(DataTablesWorkLimit, CommandsOfAPassShareOneBudget)
{
	ConsoleCapture console;
	DemoDataTablesCommand command;
	BitIOReader data = Doubling(8);
	command.ReadElement(data);
	const uint64_t work = command.m_FlatteningWork;
	EXPECT_GT(work, 128u); // T0 alone holds 128 flat properties

	auto world = WorldState::Create();
	world->m_Budgets.m_DataTablesWork.SetLimit(2 * work + work / 2);
	command.ApplyWorldState(*world);
	command.ApplyWorldState(*world);
	EXPECT_EQ(world->m_Budgets.m_DataTablesWork.Spent(), 2 * work);
	try
	{
		command.ApplyWorldState(*world);
		FAIL() << "no exception";
	}
	catch (const ParseException& e)
	{
		EXPECT_EQ(std::string(e.what()), "The data tables commands of this demo took " + std::to_string(3 * work) +
				" steps of flattening work, more than the " + std::to_string(2 * work + work / 2) + " its size allows");
	}
}
