/*
 * Exercises DemoDataTablesCommand from its raw bits to the world state. Input comes from
 * SampleTables, or from Body wrapped around a block written by hand; Read parses it, and Written
 * or WrittenAsRecorded turns the command back into bits for comparison. Reading links references
 * and classes to tables by name and flattens each table, and ApplyWorldState then installs the
 * results and calls the listeners. The last tests run a complete built demo through DemoPass, with
 * and without a listener that changes a table.
 */
#include "DataTablesBuilder.h"
#include "bitio/MalformedDemo.h"
#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "datatables/DataTablesTestSupport.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "demo/DemoDataTablesCommand.h"
#include "pass/DemoPass.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace demomend;

using namespace dttest;
using demobuilder::DataTablesBuilder;
using demobuilder::MakeProp;
using demobuilder::SendTableBuilder;

namespace
{
	// The body of a data tables command around a hand-made block.
	BitIOReader Body(uint32_t tick, const BitIOWriter& block, uint32_t extraLength = 0, bool onesPadding = false)
	{
		BitIOWriter body;
		body.Write(tick, 32);
		BitIOReader blockBits = ReaderOver(block);
		const BitPosition size = blockBits.Size();
		// The length is in whole bytes, rounded up: a block of 17 bits is stored as 3. Extra bytes
		// are counted here and appended after the padding.
		body.Write(static_cast<uint32_t>(size.BytesCeil() + extraLength), 32);
		body.WriteFrom(blockBits, size);
		// The header before the block is 64 bits, so the bits used in the last byte are the
		// block's own. With 1 bit used, 7 ones fill the byte; a block ending on a boundary has no
		// padding to fill.
		if (onesPadding && body.EndPosition().m_Bits)
			body.Write(0xFF, 8 - body.EndPosition().m_Bits);
		body.PadToByte();
		for (uint32_t i = 0; i < extraLength; ++i)
			body.Write(uint8_t(0), 8);
		return ReaderOver(body);
	}

	// The reader's bits in a writer, for comparing.
	BitIOWriter ReaderOverBits(BitIOReader reader)
	{
		BitIOWriter writer;
		writer.WriteFrom(reader, reader.GetRemaining());
		return writer;
	}

	// The reader is a copy, so one input can be read again. If ReadElement throws, the exception
	// passes straight to the caller, which the malformed cases depend on.
	std::shared_ptr<DemoDataTablesCommand> Read(BitIOReader reader)
	{
		auto command = std::make_shared<DemoDataTablesCommand>();
		command->ReadElement(reader);
		EXPECT_EQ(reader.RemainingBits(), 0u);
		return command;
	}

	BitIOWriter Written(const DemoDataTablesCommand& command)
	{
		BitIOWriter writer;
		command.WriteElement(writer);
		return writer;
	}

	// A set of nested tables with arrays, excludes and references, some of
	// them to tables later in the stream.
	DataTablesBuilder SampleTables()
	{
		// The first table refers to the two after it, so links can be made only once all tables
		// are read. Its exclude names a property of DT_Base, and DT_Local is referred to as
		// Collapsible, so the flattening rules meet in one list.
		DataTablesBuilder b;
		b.Table(SendTableBuilder("DT_Player")
					.DataTable("baseclass", "DT_Base")
					.DataTable("local", "DT_Local", SendPropFlags::Collapsible)
					.Int("m_iHealth", 10, SendPropFlags::Unsigned | SendPropFlags::ChangesOften)
					.Array("m_iAmmo", 32, MakeProp(SendPropType::Int, "000", SendPropFlags::Unsigned, 10))
					.Exclude("m_flHidden", "DT_Base")
					.Vector("m_vecOrigin", 0, 0, 0, SendPropFlags::CoordMP));
		b.Table(SendTableBuilder("DT_Base", true)
					.Float("m_flHidden", 8, 0, 1)
					.Float("m_flSimTime", 0, 0, 0, SendPropFlags::NoScale)
					.String("m_szName")
					.VectorXY("m_vecXY", 12, -4096, 4096));
		b.Table(SendTableBuilder("DT_Local")
					.Vector("m_vecNormal", 0, 0, 0, SendPropFlags::NoScale | SendPropFlags::Normal)
					.Array("m_szNames", 4, MakeProp(SendPropType::String, "names")));
		// The class IDs are neither in order nor without gaps, so a position in m_ServerClasses
		// cannot be mistaken for an ID.
		b.Class(0, "CPlayer", "DT_Player");
		b.Class(7, "CBase", "DT_Base");
		b.Class(3, "CLocal", "DT_Local");
		return b;
	}

	// Both recorders of a test append to one log that they do not own, so the order between
	// listeners is visible as well as the order of events.
	struct Recorder : IWorldEventListener
	{
		std::vector<std::string>* m_Log;
		std::string m_Name;
		// The reply to OnServerClassesChanging. False ends the asking of further listeners; it
		// does not keep the new classes out.
		bool m_Answer;
		Recorder(std::vector<std::string>* log, std::string name, bool answer)
			: m_Log(log), m_Name(std::move(name)), m_Answer(answer) {}
		void OnDemoTick(const World&, int32_t delta) override { m_Log->push_back(m_Name + " tick " + std::to_string(delta)); }
		void OnSendTablesLoaded(const World& world) override
		{
			m_Log->push_back(m_Name + " tables " + std::to_string(world->m_SendTables.size()));
		}
		bool OnServerClassesChanging(const World& world, std::vector<std::shared_ptr<ServerClass>>& classes) override
		{
			// Logs the incoming count and the world's current one, which shows that the old list
			// is still in place during this call.
			m_Log->push_back(m_Name + " changing " + std::to_string(classes.size()) + " old " +
				std::to_string(world->m_ServerClasses.size()));
			return m_Answer;
		}
		void OnServerClassesChanged(const World& world) override
		{
			m_Log->push_back(m_Name + " changed " + std::to_string(world->m_ServerClasses.size()));
		}
	};
}

TEST(DemoDataTablesCommand, ReadLinksFlattensAndWritesBack)
{
	ConsoleCapture capture;
	auto built = SampleTables().Build(1234);
	const BitIOWriter input = Written(*built);

	auto command = Read(ReaderOver(input));
	EXPECT_EQ(command->m_Tick, 1234u);
	ASSERT_EQ(command->m_SendTables.size(), 3u);
	const auto& player = command->m_SendTables[0];
	const auto& base = command->m_SendTables[1];
	const auto& local = command->m_SendTables[2];
	EXPECT_TRUE(base->_unknown0);
	EXPECT_EQ(player->m_Properties[0]->m_DataTable.lock(), base); // a later table
	EXPECT_EQ(player->m_Properties[1]->m_DataTable.lock(), local);

	// Before the move the list is m_flSimTime, m_szName, m_vecXY, m_vecNormal, m_szNames,
	// m_iHealth, m_iAmmo, m_vecOrigin. The ChangesOften property m_iHealth swaps places with the
	// first entry, which is why m_flSimTime ends up at index 5 and the others keep their places.
	std::vector<std::string> flat;
	for (const auto& def : player->m_FlatProperties)
		flat.push_back(def->m_Name);
	// base first (m_flHidden excluded), then own with DT_Local merged, then
	// m_iHealth moved to the front.
	EXPECT_EQ(flat, (std::vector<std::string>{ "m_iHealth", "m_szName", "m_vecXY", "m_vecNormal", "m_szNames",
						"m_flSimTime", "m_iAmmo", "m_vecOrigin" }));
	// The exclude belongs to DT_Player's list alone; DT_Base still has m_flHidden in its own.
	EXPECT_EQ(base->m_FlatProperties.size(), 4u);
	EXPECT_EQ(local->m_FlatProperties.size(), 2u);
	ASSERT_EQ(player->m_Excludes.size(), 1u);
	EXPECT_EQ(player->m_Excludes[0]->m_Name, "m_flHidden");

	ASSERT_EQ(command->m_ServerClasses.size(), 3u);
	EXPECT_EQ(command->m_ServerClasses[1]->m_ClassID, 7);
	EXPECT_EQ(command->m_ServerClasses[1]->m_ClassName, "CBase");
	EXPECT_EQ(command->m_ServerClasses[1]->m_DataTable, base);

	// Same bits back.
	EXPECT_EQ(BitString(Written(*command)), BitString(input));
}

TEST(DemoDataTablesCommand, TrailingBits)
{
	// The 0 bit and a class count of 0 leave 7 bits of the byte pair.
	BitIOWriter seven;
	// A 1 bit stands before each table and a 0 bit ends the list. With the 16-bit class count that
	// makes 17 bits in 3 bytes.
	seven.Write(0, 1);
	seven.Write(0, 16);
	{
		PrintFlagsGuard flags({});
		ConsoleCapture capture;
		auto command = Read(Body(5, seven));
		EXPECT_TRUE(command->m_SendTables.empty());
		EXPECT_TRUE(command->m_ServerClasses.empty());
		// Leftover bits are reported with all print flags off, in colour codes, so the complete
		// console output is compared.
		EXPECT_EQ(capture.All(), "\x1b[95mFinished dem_datatables command with 7 bits remaining\x1b[0m\n");
	}

	// A block that ends on a byte boundary prints nothing.
	BitIOWriter exact;
	exact.Write(1, 1);
	auto table = SendTableBuilder("T").Int("a", 3).Add(MakeProp(SendPropType::Array, "b")).Build();
	table->m_Properties[1]->m_ArrayElements = 2;
	table->WriteElement(exact);
	exact.Write(0, 1);
	exact.Write(0, 16);
	// The sum is 200 bits, exactly 25 bytes: 1 for the leading bit, 27 for the table header, 108
	// for the Int, 47 for the Array and 17 for the end bit and class count. Changing a name length
	// or adding a definition can break this balance.
	ASSERT_EQ(exact.EndPosition().m_Bits, 0);
	{
		PrintFlagsGuard flags({});
		ConsoleCapture capture;
		auto command = Read(Body(5, exact));
		EXPECT_EQ(command->m_SendTables.size(), 1u);
		EXPECT_EQ(capture.All(), "");
	}

	// A whole spare byte is malformed.
	try
	{
		// The stated length is now 26 bytes with 25 used. Up to 7 leftover bits count as padding,
		// but 8 are refused.
		Read(Body(5, exact, 1));
		FAIL() << "no exception";
	}
	catch (const MalformedDemo& e)
	{
		EXPECT_STREQ(e.what(), "malformed demo");
	}
}

TEST(DemoDataTablesCommand, PaddingIsRewrittenAsZeros)
{
	BitIOWriter block;
	block.Write(1, 1);
	SendTableBuilder("T").Int("a", 3).Build()->WriteElement(block);
	// Ends the tables; then come one class, its ID 1, its name and the name of its table.
	block.Write(0, 1);
	block.Write(1, 16);
	block.Write(1, 16);
	block.WriteString("C");
	block.WriteString("T");
	// The block is 201 bits long, which leaves 7 padding bits. Without any, the dirty and the
	// clean body would be the same and the test would show nothing.
	ASSERT_NE(block.EndPosition().m_Bits, 0);

	ConsoleCapture capture;
	const BitIOReader dirty = Body(3, block, 0, true);
	const BitIOReader clean = Body(3, block);
	ASSERT_NE(BitString(ReaderOverBits(dirty)), BitString(ReaderOverBits(clean)));
	// Padding is not kept by the command, so the ones are accepted on reading and come back as
	// zeros.
	auto command = Read(dirty);
	EXPECT_EQ(BitString(Written(*command)), BitString(ReaderOverBits(clean)));
}

namespace
{
	// The counterpart of Written for WriteAsRecorded, so that both results for one command can be
	// compared bit by bit.
	BitIOWriter WrittenAsRecorded(const DemoDataTablesCommand& command)
	{
		BitIOWriter writer;
		command.WriteAsRecorded(writer);
		return writer;
	}

	// One definition as the stream has it, with any stored bit count.
	void WriteDefinition(BitIOWriter& w, SendPropType type, const char* name, SendPropFlags flags, uint8_t bits)
	{
		w.Write(type, 5);
		w.WriteString(name);
		w.Write(flags, 16);
		// Just the exclude and range layouts are made here, so this helper does not suit Datatable
		// or Array types. An excluded definition stores no bit count, and the argument is then
		// ignored.
		if (HasFlag(flags, SendPropFlags::Exclude))
			w.WriteString("DT_Other");
		else
		{
			w.Write(0.0f, 32);
			w.Write(1.0f, 32);
			w.Write(bits, 7);
		}
	}

	// A block of one table of one definition and one class.
	BitIOWriter OneDefinition(SendPropType type, SendPropFlags flags, uint8_t bits)
	{
		// The order is fixed by the format: table bit, unknown bit, table name, definition count,
		// definition, end bit, class count, class ID, class name, table name. The class names the
		// table "T" so that it links.
		BitIOWriter block;
		block.Write(1, 1);
		block.Write(0, 1);
		block.WriteString("T");
		block.Write(1, 10);
		WriteDefinition(block, type, "p", flags, bits);
		block.Write(0, 1);
		block.Write(1, 16);
		block.Write(4, 16);
		block.WriteString("C");
		block.WriteString("T");
		return block;
	}
}

// The recorded block is copied only where writing the tables and classes
// gives its bits back; elsewhere the bytes are WriteElement's.
TEST(DemoDataTablesCommand, WrittenAsRecordedOnlyWhereTheBitsComeBack)
{
	using F = SendPropFlags;
	using T = SendPropType;
	// Two things that link to nothing: an InsideArray definition with none after it, and a class
	// whose table is not there. Both must still be written back.
	DataTablesBuilder trailing;
	trailing.Table(SendTableBuilder("T").Int("a", 3).Add(MakeProp(T::Int, "lone", F::InsideArray, 4)));
	trailing.Class(1, "CLost", "DT_Missing");
	struct Case
	{
		const char* name;
		BitIOReader body;
		// Whether WriteElement's bits equal the input. WriteAsRecorded must match WriteElement in
		// either case.
		bool backAsRead;
	};
	// A NoScale Float stored with 17 bits is read as 32 and written as 0, so its recorded block
	// may not be copied. Stored with 32 it fails for the same reason, and only a stored 0 comes
	// back. A Vector that is NoScale but not Normal keeps its 17, and an excluded Float has no
	// count to change.
	const Case cases[] = {
		{ "nested tables, arrays, excludes, NoScale", ReaderOver(Written(*SampleTables().Build(3))), true },
		{ "an element left at the end, a class without a table", ReaderOver(Written(*trailing.Build(3))), true },
		{ "a plain float", Body(3, OneDefinition(T::Float, F::None, 17)), true },
		{ "a NoScale float stored with 0 bits", Body(3, OneDefinition(T::Float, F::NoScale, 0)), true },
		{ "a NoScale float stored with 17 bits", Body(3, OneDefinition(T::Float, F::NoScale, 17)), false },
		{ "a NoScale float stored with its 32 bits", Body(3, OneDefinition(T::Float, F::NoScale, 32)), false },
		{ "a NoScale normal vector stored with 96 bits",
			Body(3, OneDefinition(T::Vector, F::NoScale | F::Normal, 96)), false },
		{ "a NoScale vector that is not a normal", Body(3, OneDefinition(T::Vector, F::NoScale, 17)), true },
		{ "a NoScale float excluded (no bit count)", Body(3, OneDefinition(T::Float, F::NoScale | F::Exclude, 0)), true },
		{ "ones in the padding", Body(3, OneDefinition(T::Float, F::None, 17), 0, true), false },
	};
	ConsoleCapture capture;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string input = BitString(ReaderOverBits(c.body));
		const auto command = Read(c.body);
		const std::string written = BitString(Written(*command));
		EXPECT_EQ(BitString(WrittenAsRecorded(*command)), written);
		// Checked for both values, so a case marked false also fails if its bits start to come
		// back.
		EXPECT_EQ(written == input, c.backAsRead);
	}

	// Lists changed in length after reading are written from what they hold.
	const auto command = Read(ReaderOver(Written(*SampleTables().Build(3))));
	// The recorded block still has three classes; copying it would bring the removed one back.
	command->m_ServerClasses.pop_back();
	EXPECT_EQ(BitString(WrittenAsRecorded(*command)), BitString(Written(*command)));
	command->m_SendTables.push_back(SendTableBuilder("T").Int("a", 3).Build());
	EXPECT_EQ(BitString(WrittenAsRecorded(*command)), BitString(Written(*command)));
	// A command not read from a stream has nothing recorded.
	const auto built = SampleTables().Build(3);
	// This command was filled in by the builder, so the recorded form has to fall back to
	// WriteElement.
	EXPECT_EQ(BitString(WrittenAsRecorded(*built)), BitString(Written(*built)));
}

TEST(DemoDataTablesCommand, ClassesAndDuplicateNames)
{
	auto first = SendTableBuilder("DT_Dup").Int("first", 1).Build();
	auto second = SendTableBuilder("DT_Dup").Int("second", 1).Build();
	DataTablesBuilder b;
	// The tables sit at index 0 for DT_User, 1 for the first DT_Dup and 2 for the second. Their
	// single properties have different names, which tells later whose definition was taken.
	b.Table(SendTableBuilder("DT_User").DataTable("ref", "DT_Dup")).Table(first).Table(second);
	b.Class(0, "CUser", "DT_User").Class(1, "CDup", "DT_Dup").Class(2, "CLost", "DT_Missing");
	const BitIOWriter input = Written(*b.Build(9));

	PrintFlagsGuard flags({ .demo = true });
	ConsoleCapture capture;
	auto command = Read(ReaderOver(input));
	const std::string text = capture.Text();
	EXPECT_NE(text.find("\t3 server classes:\n\t\t[0] CUser: DT_User\n\t\t[1] CDup: DT_Dup\n\t\t[2] CLost: DT_Missing\n"),
		std::string::npos)
		<< text;

	// References and classes take the first table of a name.
	EXPECT_EQ(command->m_SendTables[0]->m_FlatProperties[0]->m_Name, "first");
	// Classes link to index 1, while the world's map below holds index 2 for the same name. A
	// class and a lookup by name can thus give different tables.
	EXPECT_EQ(command->m_ServerClasses[1]->m_DataTable, command->m_SendTables[1]);
	// A class whose table does not exist keeps the name it was read with.
	EXPECT_FALSE(command->m_ServerClasses[2]->m_DataTable);
	EXPECT_EQ(command->m_ServerClasses[2]->GetDataTableName(), "DT_Missing");
	// The round trip covers the missing table's name too, which is written from the class since
	// there is no table to take it from.
	EXPECT_EQ(BitString(Written(*command)), BitString(input));

	// The world's map holds the later table of a name.
	auto world = WorldState::Create();
	command->ApplyWorldState(*world);
	// Three tables give two entries, because the second DT_Dup replaces the first under the shared
	// key.
	ASSERT_EQ(world->m_SendTables.size(), 2u);
	EXPECT_EQ(world->m_SendTables.at("DT_Dup"), command->m_SendTables[2]);
	EXPECT_EQ(world->m_SendTables.at("DT_User"), command->m_SendTables[0]);
	ASSERT_EQ(world->m_ServerClasses.size(), 3u);
	EXPECT_EQ(world->m_ServerClasses[0], command->m_ServerClasses[0]);

	// The keys view the names of the tables they hold, which stay alive
	// with the world after the command is gone.
	const std::weak_ptr<SendTable> firstDup = command->m_SendTables[1];
	command.reset();
	EXPECT_FALSE(firstDup.expired()); // held by class CDup, and by DT_User, which reaches it
	// Takes away the hold through class CDup, leaving DT_User as the one that still reaches the
	// first table.
	world->m_ServerClasses.clear();
	const auto it = world->m_SendTables.find("DT_Dup");
	ASSERT_NE(it, world->m_SendTables.end());
	// Comparing addresses, not text, shows that the key is a view into the name of the very table
	// stored beside it. A table's name must therefore stay unchanged while it is in the map.
	EXPECT_EQ(it->first.data(), it->second->m_Name.data());
	// DT_User's flat list views the first table's definition.
	const std::shared_ptr<SendTable> user = world->m_SendTables.at("DT_User");
	ASSERT_EQ(user->m_FlatProperties.size(), 1u);
	EXPECT_EQ(user->m_FlatProperties[0]->m_Name, "first");
	// The world goes too, and the local user pointer now has to keep the first table alive by
	// itself.
	world.reset();
	EXPECT_FALSE(firstDup.expired());
	EXPECT_EQ(user->m_FlatProperties[0]->m_Name, "first");
	// Nothing else holds the tables: they go with the last holder.
	user->m_FlatReferences.clear();
	// Clearing m_FlatReferences was enough, with m_FlatProperties still filled: the references are
	// what own the other tables, not the list of properties.
	EXPECT_TRUE(firstDup.expired());
}

TEST(DemoDataTablesCommand, ApplyAsksAndTellsListeners)
{
	ConsoleCapture capture;
	auto command = Read(ReaderOver(Written(*SampleTables().Build(50))));
	auto world = WorldState::Create();
	// One class is present beforehand, so the log can tell the old count from the new one.
	world->m_ServerClasses.push_back(std::make_shared<ServerClass>());
	std::vector<std::string> log;
	Recorder a(&log, "a", false), b(&log, "b", true);
	world->m_Events.AddListener(&a);
	world->m_Events.AddListener(&b);

	command->ApplyWorldState(*world);
	// Each event reaches both listeners before the next begins. Listener a answers false, so b is
	// not asked about the classes, yet both hear of the change and the new classes are installed.
	// The tick delta is 50 because the world starts at tick 0.
	EXPECT_EQ(log, (std::vector<std::string>{ "a tick 50", "b tick 50", "a tables 3", "b tables 3",
					   "a changing 3 old 1", "a changed 3", "b changed 3" }));
	EXPECT_EQ(world->m_DemoTick, 50);
	EXPECT_EQ(world->m_ServerClasses, command->m_ServerClasses);
}

TEST(DemoDataTablesCommand, MalformedBlocks)
{
	const auto expectMalformed = [](const DataTablesBuilder& b) {
		try
		{
			Read(ReaderOver(Written(*b.Build())));
			FAIL() << "no exception";
		}
		catch (const MalformedDemo& e)
		{
			EXPECT_STREQ(e.what(), "malformed demo");
		}
	};
	// A property that refers to a missing table is malformed, unlike a class that names one, which
	// is read and kept.
	expectMalformed(DataTablesBuilder().Table(SendTableBuilder("T").DataTable("r", "DT_None")));
	// A refers to B and B back to A, so following the references would never end; the cycle must
	// be refused on reading.
	expectMalformed(DataTablesBuilder()
						.Table(SendTableBuilder("A").DataTable("r", "B"))
						.Table(SendTableBuilder("B").DataTable("r", "A", SendPropFlags::Collapsible)));

	// A length beyond the data, and data that ends inside a class.
	const BitIOWriter input = Written(*DataTablesBuilder().Class(1, "C", "T").Build());
	BitIOReader whole = ReaderOver(input);
	BitIOWriter longer;
	// The tick is copied as it is, the length is raised by one and the rest follows unchanged, so
	// the body is one byte shorter than it claims.
	longer.WriteFrom(whole, FromBits(32));
	unsigned int length;
	whole.Read(length, 32);
	longer.Write(length + 1, 32);
	longer.WriteFrom(whole, whole.GetRemaining());
	EXPECT_THROW(Read(ReaderOver(longer)), MalformedDemo);

	BitIOWriter block;
	block.Write(0, 1);
	// Two classes are announced and one is given. The block is 65 bits, padded to 72, and the 7
	// bits left cannot hold the 16-bit ID of the second class.
	block.Write(2, 16);
	block.Write(1, 16);
	block.WriteString("C");
	block.WriteString("T");
	try
	{
		Read(Body(0, block));
		FAIL() << "no exception";
	}
	catch (const MalformedDemo& e)
	{
		EXPECT_STREQ(e.what(), "void __cdecl BitIOReader::Read<unsigned short,void>(unsigned short &,unsigned char): "
							   "Attempted to read beyond the end");
	}
}

// The whole pass over a built demo: the data tables command and a class info
// message in a signon packet are decoded, listed under -P demo, installed
// into the world and written back unchanged.
TEST(DemoDataTablesCommand, ProcessedInADemo)
{
	auto tables = SampleTables().Build(0);
	auto classInfo = demobuilder::MakeClassInfo({ { 1, "CLocalInfo", "DT_Local" }, { 0, "CPlayerInfo", "DT_Player" } });
	DemoBuilder demo;
	demo.Header().Command(*tables);
	demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_signon, 2, { classInfo }));
	demo.Stop();
	std::vector<std::byte> expected = demo.Bytes();
	// The pass leaves the four bytes 1068 to 1071 as zeros in its output, so they are cleared in
	// the expected bytes; everything else has to match exactly.
	std::fill(expected.begin() + 1068, expected.begin() + 1072, std::byte{ 0 });

	PrintFlagsGuard flags({ .demo = true });
	ConsoleCapture capture;
	DemoPass pass(demo.SharedBytes(), demo.Size());
	pass.Run();
	const std::string text = capture.Text();
	EXPECT_NE(text.find("Beginning read of dem_datatables...\n"), std::string::npos) << text;
	// Classes are listed in stream order with their IDs in brackets, which gives 0, 7, 3.
	EXPECT_NE(text.find(" Finished reading SendTable DT_Local.\n\t3 server classes:\n\t\t[0] CPlayer: DT_Player\n"
						"\t\t[7] CBase: DT_Base\n\t\t[3] CLocal: DT_Local\n"),
		std::string::npos)
		<< text;

	const auto out = pass.GetOutputBytes();
	EXPECT_EQ(std::vector<std::byte>(out.begin(), out.end()), expected);

	const WorldState& world = *pass.GetWorld();
	ASSERT_EQ(world.m_SendTables.size(), 3u);
	const auto& player = world.m_SendTables.at("DT_Player");
	EXPECT_EQ(player->m_FlatProperties.size(), 8u);
	EXPECT_EQ(player->m_FlatProperties[0]->m_Name, "m_iHealth");
	// The class info message replaced the classes of the data tables command.
	ASSERT_EQ(world.m_ServerClasses.size(), 2u);
	// The order is that of the message, so index 0 holds the class with ID 1.
	EXPECT_EQ(world.m_ServerClasses[0]->m_ClassName, "CLocalInfo");
	// The message carries just names; its classes are linked to the tables the earlier command put
	// into the world, so that command has to come first.
	EXPECT_EQ(world.m_ServerClasses[0]->m_DataTable, world.m_SendTables.at("DT_Local"));
	EXPECT_EQ(world.m_ServerClasses[1]->m_DataTable, player);
}

// A listener is handed the tables and may change them: then the pass writes
// them as they are, not as they were recorded.
TEST(DemoDataTablesCommand, ChangedByAListenerInADemo)
{
	struct Renamer : IWorldEventListener
	{
		void OnSendTablesLoaded(const World& world) override
		{
			// Index 1 is m_flSimTime, and the new name is just as long. The lists and the size of
			// the block stay the same, so only a comparison of content can notice this change.
			world->m_SendTables.at("DT_Base")->m_Properties[1]->m_Name = "m_flRenamed";
		}
	};
	const auto demoOf = [](const DemoDataTablesCommand& tables) {
		DemoBuilder demo;
		demo.Header().Command(tables);
		demo.Stop();
		return demo;
	};
	const auto renamed = SampleTables().Build(0);
	// The same rename is made before this demo is built, so the expected bytes come from plain
	// writing with no listener involved.
	renamed->m_SendTables[1]->m_Properties[1]->m_Name = "m_flRenamed";
	std::vector<std::byte> expected = demoOf(*renamed).Bytes();
	std::fill(expected.begin() + 1068, expected.begin() + 1072, std::byte{ 0 });

	DemoBuilder demo = demoOf(*SampleTables().Build(0));
	ConsoleCapture capture;
	Renamer renamer;
	DemoPass pass(demo.SharedBytes(), demo.Size());
	// Added before Run, since the tables are loaded and written during it. The listener is
	// declared before the pass and so outlives it.
	pass.AddListener(&renamer);
	pass.Run();
	const auto out = pass.GetOutputBytes();
	EXPECT_EQ(std::vector<std::byte>(out.begin(), out.end()), expected);
}
