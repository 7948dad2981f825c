// The repair appends 100 blank entries to the "instancebaseline" list of
// every snapshot, so a repaired demo, and each repair of it again, lists more
// entries than before; the tool must still read what it wrote.

#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "StringTableBuilder.h"

#include "bitio/ParseException.h"
#include "driver/DemoPass.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using Entry = StringTableBuilder::Entry;

	// A table of the given capacity and a snapshot listing the entries.
	std::vector<std::byte> DemoWithSnapshot(uint32_t capacity, const std::vector<Entry>& snapshot)
	{
		DemoBuilder demo;
		demo.Header();
		demo.Command(*PacketBuilder::MakeCommand(
			DemoCommandType::dem_signon, 0, { StringTableBuilder::CreateMessage("instancebaseline", capacity, {}) }));
		demo.Command(*StringTableBuilder::Snapshot(1, { { "instancebaseline", snapshot } }));
		demo.Stop();
		return demo.Bytes();
	}

	std::vector<Entry> Named(size_t count)
	{
		std::vector<Entry> entries;
		for (size_t i = 0; i < count; ++i)
			entries.push_back({ std::to_string(i), { 0 } });
		return entries;
	}

	std::vector<std::byte> Pass(const std::vector<std::byte>& input)
	{
		DemoPass pass(ToSharedBytes(input), input.size());
		pass.Run();
		const auto out = pass.GetOutputBytes();
		return std::vector<std::byte>(out.begin(), out.end());
	}
}

TEST(RepairedDemoReadsBack, BlankEntriesBeyondTheTablesCapacityAreAccepted)
{
	ConsoleCapture console;
	// 60 entries and the 100 blank ones do not fit in 128 slots; each pass
	// over the previous output adds 100 more.
	std::vector<std::byte> demo = DemoWithSnapshot(128, Named(60));
	for (int pass = 0; pass < 3; ++pass)
	{
		SCOPED_TRACE(pass);
		demo = Pass(demo);
	}
}

TEST(RepairedDemoReadsBack, EntriesThatCarrySomethingMustStillFit)
{
	ConsoleCapture console;
	struct Case
	{
		const char* name;
		std::vector<Entry> entries;
	};
	std::vector<Entry> late = Named(120);
	late.resize(140);
	late.push_back({ "", { 1 } }); // no name, but data
	const Case cases[] = {
		{ "named entries beyond the capacity", Named(129) },
		{ "an entry with data after blank ones", late },
	};
	for (const Case& c : cases)
	{
		try
		{
			Pass(DemoWithSnapshot(128, c.entries));
			ADD_FAILURE() << c.name << ": no exception";
		}
		catch (const ParseException& e)
		{
			EXPECT_EQ(std::string(e.what()).rfind("dem_stringtables snapshot lists ", 0), 0u) << c.name << ": " << e.what();
		}
	}
}
