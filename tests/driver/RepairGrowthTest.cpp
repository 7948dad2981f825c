// The static baseline repair adds, to every dem_stringtables snapshot, an
// entry for each server class the snapshot lacks. Many classes and many small
// snapshots would make the re-encoded demo grow with their product; the pass
// refuses a demo whose re-encoding outgrows what its input can account for.

#include "DataTablesBuilder.h"
#include "DemoBuilder.h"
#include "StringTableBuilder.h"

#include "bitio/ParseException.h"
#include "pass/DemoPass.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace demomend;

namespace
{
	// A demo with `classes` server classes and `snapshots` snapshots, each
	// holding an empty "instancebaseline" table.
	DemoBuilder RepeatedRepairs(unsigned classes, unsigned snapshots)
	{
		demobuilder::DataTablesBuilder tables;
		tables.Table(demobuilder::SendTableBuilder("T").Int("x", 1));
		for (unsigned i = 0; i < classes; ++i)
			tables.Class(static_cast<uint16_t>(i), "C", "T");
		DemoBuilder demo;
		demo.Header().Command(*tables.Build());
		for (unsigned i = 0; i < snapshots; ++i)
			demo.Command(*StringTableBuilder::Snapshot(i, { { "instancebaseline", {} } }));
		demo.Stop();
		return demo;
	}

	std::string RunPass(const DemoBuilder& demo, size_t* outputSize = nullptr)
	{
		DemoPass pass(demo.SharedBytes(), demo.Size());
		try
		{
			pass.Run();
		}
		catch (const ParseException& e)
		{
			return e.what();
		}
		if (outputSize)
			*outputSize = pass.GetOutputBytes().size();
		return "";
	}
}

TEST(RepairGrowth, ManySnapshotsOfManyClassesAreRefused)
{
	ConsoleCapture console;

	// A few snapshots are repaired in full.
	const DemoBuilder few = RepeatedRepairs(3000, 3);
	size_t written = 0;
	EXPECT_EQ(RunPass(few, &written), "");
	EXPECT_GT(written, few.Size() + 3 * 3000);

	// Hundreds of them would write gigabytes for a megabyte of input.
	const DemoBuilder many = RepeatedRepairs(3000, 400);
	const std::string error = RunPass(many);
	EXPECT_EQ(error.rfind("The re-encoded demo has grown to ", 0), 0u) << error;
	EXPECT_NE(error.find(" bytes from " + std::to_string(many.Size()) + ", more than 8 times"), std::string::npos)
		<< error;
}
