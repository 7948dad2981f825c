/*
 * Checks NetClassInfoMessage on the wire and in a world. ReadBack sends a message through a writer
 * and a reader, so most tests work on what was decoded, while hand-made bits pin the layout
 * independently of the writer. The apply test starts from WorldWithTables, because class entries
 * name data tables that must already be there, and Counter records how often listeners are asked
 * and told.
 */
#include "DataTablesBuilder.h"
#include "bitio/MalformedDemo.h"
#include "datatables/DataTablesTestSupport.h"
#include "support/Numbered.h"

#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "net/NetClassInfoMessage.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

using namespace demomend;

using namespace dttest;

namespace
{
	// The optional bits receives the written length. No bits may remain after reading, so a reader
	// that consumes less than the writer produced fails in every test that comes through here.
	std::shared_ptr<NetClassInfoMessage> ReadBack(const NetClassInfoMessage& message, uint64_t* bits = nullptr)
	{
		BitIOWriter writer;
		message.WriteElement(writer);
		if (bits)
			*bits = writer.EndPosition().ToBits();
		BitIOReader reader = ReaderOver(writer);
		auto back = std::make_shared<NetClassInfoMessage>();
		back->ReadElement(reader);
		EXPECT_EQ(reader.RemainingBits(), 0u);
		return back;
	}

	// The world gets two tables and one class, COld, which the apply test expects to be replaced
	// and not added to.
	std::shared_ptr<WorldState> WorldWithTables()
	{
		auto world = WorldState::Create();
		auto command = demobuilder::DataTablesBuilder()
						   .Table(demobuilder::SendTableBuilder("DT_A").Int("a", 1))
						   .Table(demobuilder::SendTableBuilder("DT_B").Int("b", 1))
						   .Class(0, "COld", "DT_A")
						   .Build();
		command->ApplyWorldState(*world);
		return world;
	}

	struct Counter : IWorldEventListener
	{
		int m_Changing = 0, m_Changed = 0;
		bool OnServerClassesChanging(const World&, std::vector<std::shared_ptr<ServerClass>>&) override
		{
			++m_Changing;
			return true;
		}
		void OnServerClassesChanged(const World&) override { ++m_Changed; }
	};
}

TEST(NetClassInfoMessage, IdWidthFollowsTheCount)
{
	const struct
	{
		uint32_t count;
		// The width is the number of bits needed to write the count itself, not the highest id: 4
		// classes have ids 0 to 3, which fit in 2 bits, yet each id takes 3.
		unsigned idBits;
	} cases[] = { { 1, 1 }, { 2, 2 }, { 3, 2 }, { 4, 3 }, { 255, 8 }, { 256, 9 } };
	for (const auto& c : cases)
	{
		std::vector<ClassInfoEntry> entries;
		// Ids run downwards so that they differ from the positions, and the first entry carries
		// the largest id, count - 1.
		for (uint32_t i = 0; i < c.count; ++i)
			entries.push_back({ static_cast<uint16_t>(c.count - 1 - i), Numbered("C", i), "DT" });
		auto message = demobuilder::MakeClassInfo(entries);
		uint64_t bits;
		auto back = ReadBack(*message, &bits);
		uint64_t names = 0;
		// Each name costs 8 bits per character plus 8 for its zero byte.
		for (const auto& e : entries)
			names += 8 * (e.m_ClassName.size() + 1 + e.m_DataTableName.size() + 1);
		// The 17 fixed bits are the 16-bit count and the omitted flag. For 3 classes that gives 17
		// + 3 * 2 = 23 bits besides the names.
		EXPECT_EQ(bits, 17 + c.count * c.idBits + names) << c.count;
		ASSERT_EQ(back->m_Classes.size(), c.count);
		EXPECT_EQ(back->m_NumClasses, c.count);
		EXPECT_EQ(back->m_Classes[0].m_ClassID, c.count - 1);
		EXPECT_EQ(back->m_Classes.back().m_ClassName, Numbered("C", c.count - 1));
	}

	// Hand-made bits: one class, id in 1 bit.
	BitIOWriter w;
	w.Write(1, 16);
	w.Write(0, 1);
	// The id is 1 although the count is 1; reading keeps it without a range check.
	w.Write(1, 1);
	w.WriteString("CWorld");
	w.WriteString("DT_World");
	BitIOReader reader = ReaderOver(w);
	NetClassInfoMessage message;
	message.ReadElement(reader);
	ASSERT_EQ(message.m_Classes.size(), 1u);
	EXPECT_EQ(message.m_Classes[0].m_ClassID, 1);
	EXPECT_EQ(message.m_Classes[0].m_ClassName, "CWorld");
	EXPECT_EQ(message.m_Classes[0].m_DataTableName, "DT_World");
	EXPECT_EQ(reader.RemainingBits(), 0u);
}

TEST(NetClassInfoMessage, DescribeAndType)
{
	auto message = demobuilder::MakeClassInfo({ { 0, "A", "DT_A" }, { 1, "B", "DT_B" }, { 2, "C", "DT_C" } });
	std::ostringstream os;
	message->Describe(os);
	EXPECT_EQ(os.str(), "svc_ClassInfo: 3, 0");
	EXPECT_EQ(message->GetType(), NetMessageType::SVC_CLASSINFO);
	std::ostringstream omitted;
	demobuilder::MakeOmittedClassInfo(12)->Describe(omitted);
	EXPECT_EQ(omitted.str(), "svc_ClassInfo: 12, 1");
}

TEST(NetClassInfoMessage, ApplyRebuildsTheClasses)
{
	auto world = WorldWithTables();
	Counter counter;
	world->m_Events.AddListener(&counter);

	// Ids out of order are installed in message order with their own ids.
	auto message = demobuilder::MakeClassInfo({ { 3, "CB", "DT_B" }, { 2, "CA", "DT_A" }, { 0, "CC", "DT_A" } });
	ReadBack(*message)->ApplyWorldState(*world);
	// Three classes and not four: COld from the data tables is gone.
	ASSERT_EQ(world->m_ServerClasses.size(), 3u);
	EXPECT_EQ(world->m_ServerClasses[0]->m_ClassID, 3);
	EXPECT_EQ(world->m_ServerClasses[0]->m_ClassName, "CB");
	EXPECT_EQ(world->m_ServerClasses[0]->m_DataTable, world->m_SendTables.at("DT_B"));
	EXPECT_EQ(world->m_ServerClasses[1]->m_DataTable, world->m_SendTables.at("DT_A"));
	EXPECT_EQ(counter.m_Changing, 1);
	EXPECT_EQ(counter.m_Changed, 1);

	// Omitted or empty lists change nothing and tell no one.
	const auto before = world->m_ServerClasses;
	uint64_t bits;
	auto omitted = ReadBack(*demobuilder::MakeOmittedClassInfo(40), &bits);
	EXPECT_EQ(bits, 17u);
	EXPECT_TRUE(omitted->m_Classes.empty());
	omitted->ApplyWorldState(*world);
	ReadBack(*demobuilder::MakeClassInfo({}))->ApplyWorldState(*world);
	EXPECT_EQ(world->m_ServerClasses, before);
	EXPECT_EQ(counter.m_Changed, 1);

	// A name that names no table fails and installs nothing.
	auto bad = demobuilder::MakeClassInfo({ { 0, "CA", "DT_A" }, { 1, "CX", "DT_Missing" } });
	try
	{
		bad->ApplyWorldState(*world);
		FAIL() << "no exception";
	}
	catch (const MalformedDemo& e)
	{
		EXPECT_STREQ(e.what(), "invalid map<K, T> key");
	}
	EXPECT_EQ(world->m_ServerClasses, before);

	// Before any data tables command.
	auto empty = WorldState::Create();
	EXPECT_THROW(demobuilder::MakeClassInfo({ { 0, "CA", "DT_A" } })->ApplyWorldState(*empty), MalformedDemo);
	// The counter is destroyed before the world, so it has to leave the listener list first.
	world->m_Events.RemoveListener(&counter);
}

TEST(NetClassInfoMessage, TruncatedData)
{
	BitIOWriter w;
	// A count of 60000 makes ids 16 bits wide, so the data holds exactly one id and ends where its
	// class name should start.
	w.Write(60000, 16);
	w.Write(0, 1);
	w.Write(3, 16);
	BitIOReader reader = ReaderOver(w);
	NetClassInfoMessage message;
	EXPECT_THROW(message.ReadElement(reader), MalformedDemo);
	// The list was sized by what the data can hold, not by the count.
	EXPECT_LE(message.m_Classes.capacity(), 2u);
}
