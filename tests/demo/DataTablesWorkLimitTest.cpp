// A data tables command whose reference tree is exponentially larger than the
// command itself: flattening it must be refused after work in proportion to
// the command's size, not after the budget a command of real game tables
// needs.

#include "DataTablesBuilder.h"
#include "support/ConsoleCapture.h"

#include "bitio/BitIOWriter.h"
#include "bitio/ParseException.h"
#include "datatables/PropertyFlattener.h"
#include "demo/DemoDataTablesCommand.h"

#include <gtest/gtest.h>

using demobuilder::DataTablesBuilder;
using demobuilder::SendTableBuilder;

TEST(DataTablesWorkLimit, SmallCommandWithExponentialReferencesIsRefusedEarly)
{
	// 40 tables, each referring twice to the next: 2^39 paths to the last one
	// in under a kilobyte.
	constexpr int Tables = 40;
	DataTablesBuilder builder;
	for (int i = 0; i < Tables; ++i)
	{
		SendTableBuilder table("T" + std::to_string(i));
		if (i + 1 < Tables)
			table.DataTable("a", "T" + std::to_string(i + 1)).DataTable("b", "T" + std::to_string(i + 1));
		else
			table.Int("x", 1);
		builder.Table(table);
	}
	BitIOWriter written;
	builder.Build()->WriteElement(written);
	written.Seek(BitPosition(), ::Seek::Start);
	ASSERT_LT((written.EndPosition() - written.StartPosition()).m_Bytes, 1024u);

	const uint64_t definitions = 2 * (Tables - 1) + 1;
	const uint64_t expectedLimit = definitions * PropertyFlattener::WorkPerDefinition;
	ASSERT_LT(expectedLimit, PropertyFlattener::DefaultWorkLimit / 100);

	ConsoleCapture console;
	DemoDataTablesCommand command;
	try
	{
		command.ReadElement(written);
		FAIL() << "the reference tree was flattened";
	}
	catch (const ParseException& e)
	{
		EXPECT_EQ(std::string(e.what()),
			"Flattening the send tables exceeds the work limit of " + std::to_string(expectedLimit) +
				"; the data table references of T0 are too large");
	}
}
