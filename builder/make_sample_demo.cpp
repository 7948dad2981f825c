// Writes a small sample demo, built with the library's own writers, to the
// path given as the only argument.
//
// The demo has a data tables command with five server classes, a signon
// packet that creates eight string tables ("instancebaseline" in slot 5, where
// static baselines are looked up, and "userinfo" in slot 7), a few simple
// commands, a string tables snapshot and a packet that updates the player
// table. The snapshot's "instancebaseline" table has
// static baselines for classes 0, 1 and 3 only, so processing the demo adds
// the missing baselines of classes 2 and 4 and writes the repaired demo.

#include "CommandBuilders.h"
#include "DataTablesBuilder.h"
#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "StringTableBuilder.h"

#include <cstdio>
#include <exception>

using namespace demomend;

namespace
{
	using Entry = StringTableBuilder::Entry;

	std::shared_ptr<DemoDataTablesCommand> SampleDataTables()
	{
		using demobuilder::SendTableBuilder;
		demobuilder::DataTablesBuilder tables;
		tables.Table(SendTableBuilder("ThingTable")
				.Vector("origin", 16, -4096.0f, 4096.0f)
				.Int("model", 11, SendPropFlags::Unsigned));
		tables.Table(SendTableBuilder("CrateTable").DataTable("base", "ThingTable").Int("contents", 8));
		tables.Table(SendTableBuilder("DoorTable").DataTable("base", "ThingTable").Float("openness", 10, 0.0f, 1.0f));
		tables.Table(SendTableBuilder("LampTable").DataTable("base", "ThingTable").Int("colour", 24, SendPropFlags::Unsigned));
		tables.Table(SendTableBuilder("PlayerTable")
				.DataTable("base", "ThingTable")
				.Int("health", 10)
				.String("name"));
		tables.Class(0, "World", "ThingTable");
		tables.Class(1, "Crate", "CrateTable");
		tables.Class(2, "Door", "DoorTable");
		tables.Class(3, "Lamp", "LampTable");
		tables.Class(4, "Player", "PlayerTable");
		return tables.Build(0);
	}

	const std::vector<Entry> Models = { { "maps/sample.map" }, { "models/crate.model" }, { "models/door.model" },
		{ "models/lamp.model" }, { "models/player.model" } };

	std::vector<Entry> Players()
	{
		return { { "0", StringTableBuilder::UserInfoRecord("Ada", 2, "GUID-0001", 101) },
			{ "1", StringTableBuilder::UserInfoRecord("Grace", 3, "GUID-0002", 102) } };
	}
}

int main(int argc, char* argv[])
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s <output.dem>\n", argc > 0 ? argv[0] : "demomend_sample");
		return 1;
	}

	try
	{
		// Static baselines of classes 0, 1 and 3: a single zero byte each.
		const std::vector<Entry> baselines = { { "0", { 0x00 } }, { "1", { 0x00 } }, { "3", { 0x00 } } };

		DemoBuilder demo;
		demo.Header().Command(*SampleDataTables());
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_signon, 0,
			{ StringTableBuilder::CreateMessage("files", 8192, {}),
				StringTableBuilder::CreateMessage("models", 1024, Models),
				StringTableBuilder::CreateMessage("materials", 512, {}),
				StringTableBuilder::CreateMessage("sounds", 8192, { { "sound/door-open.sound" } }),
				StringTableBuilder::CreateMessage("decals", 512, {}),
				StringTableBuilder::CreateMessage("instancebaseline", 1024, baselines),
				StringTableBuilder::CreateMessage("lights", 64, { { "m" } }),
				StringTableBuilder::CreateMessage("userinfo", 64, Players()) }));
		demo.Command(MakeSyncTick(0))
			.Command(MakeConsoleCommand(1, "echo sample demo"))
			.Command(MakeUserCommand(2, 1, ToBytes({ 0x01, 0x02, 0x03, 0x04, 0x00, 0xff })));
		demo.Command(*StringTableBuilder::Snapshot(
			2, { { "instancebaseline", baselines }, { "userinfo", Players() }, { "models", Models } }));
		// A third player joins: an update of table slot 7 ("userinfo").
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, 66,
			{ StringTableBuilder::UpdateMessage(
				7, 64, { { "2", StringTableBuilder::UserInfoRecord("Linus", 4, "GUID-0003", 103), 2 } }) }));
		demo.Command(MakeConsoleCommand(66, "status")).Stop();
		demo.WriteFile(argv[1]);
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
	return 0;
}
