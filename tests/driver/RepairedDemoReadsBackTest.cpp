// The repair appends blank entries to the "instancebaseline" list of every
// snapshot, up to the table's capacity, so a repaired demo lists more entries
// than its input; the tool must read what it wrote, and repairing the output
// again must leave it as it is.

#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "StringTableBuilder.h"

#include "bitio/BitIOReader.h"
#include "bitio/ParseException.h"
#include "demo/DemoCommandReader.h"
#include "demo/DemoHeader.h"
#include "demo/DemoStringTablesCommand.h"
#include "pass/DemoPass.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace demomend;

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

	// The "instancebaseline" list of the demo's snapshot, read back with the
	// command reader.
	std::vector<StringTableEntry> SnapshotList(const std::vector<std::byte>& demo)
	{
		BitIOReader reader(ToSharedBytes(demo), demo.size());
		DemoHeader header;
		header.ReadElement(reader);
		while (const std::shared_ptr<IDemoCommand> command = DemoCommandReader::ReadCommand(reader))
		{
			if (command->GetType() == DemoCommandType::dem_stringtables)
				return static_cast<DemoStringTablesCommand&>(*command).m_Tables.at("instancebaseline");
		}
		ADD_FAILURE() << "no dem_stringtables command";
		return {};
	}
}

TEST(RepairedDemoReadsBack, BlankEntriesBeyondTheTablesCapacityAreAccepted)
{
	ConsoleCapture console;
	// 60 entries and the 100 blank ones do not fit in 128 slots; each pass
	// over the previous output adds 100 more.
	std::vector<std::byte> demo = DemoWithSnapshot(128, Named(60));
	std::vector<std::vector<std::byte>> outputs;
	for (int pass = 0; pass < 3; ++pass)
	{
		SCOPED_TRACE(pass);
		demo = Pass(demo);
		outputs.push_back(demo);

		// The 60 entries as they were, then blank ones up to the capacity.
		const std::vector<StringTableEntry> list = SnapshotList(demo);
		ASSERT_EQ(list.size(), 128u);
		for (size_t i = 0; i < list.size(); ++i)
		{
			SCOPED_TRACE(i);
			EXPECT_EQ(list[i].m_String, i < 60 ? std::to_string(i) : std::string());
			EXPECT_EQ(UserDataSize(list[i].m_UserData), BitPosition(i < 60 ? 1 : 0));
		}
	}
	// A full list has no room for more: the output repairs to itself.
	EXPECT_EQ(outputs[1], outputs[0]);
	EXPECT_EQ(outputs[2], outputs[0]);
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
