#include "support/RunTool.h"
#include "support/TempDir.h"

#include "BenchDemo.h"
#include "DemoBuilder.h"
#include "EntityBuilder.h"
#include "PacketBuilder.h"
#include "SampleDemos.h"
#include "demo/DemoDataTablesCommand.h"
#include "pass/DemoPass.h"
#include "world/MessageVerifier.h"
#include "world/NetPacketEntitiesMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace demomend;

namespace fs = std::filesystem;
using namespace demobuilder;
using Kind = MessageVerifier::MessageKind;

namespace
{
	MessageVerifier::Counts Total(const MessageVerifier& verifier)
	{
		MessageVerifier::Counts total;
		for (size_t k = 0; k < MessageVerifier::MessageKinds; ++k)
		{
			const auto& c = verifier.GetCounts(static_cast<Kind>(k));
			total.m_Exact += c.m_Exact;
			total.m_SameValues += c.m_SameValues;
			total.m_Different += c.m_Different;
		}
		return total;
	}

	// Runs a verifying pass; returns the verifier's lines and checks that the
	// output is what a pass without verification writes.
	std::vector<std::string> VerifyAll(const std::vector<std::byte>& bytes, MessageVerifier::Counts& total,
		MessageVerifier::Counts& entities)
	{
		auto data = std::make_shared<std::byte[]>(bytes.size());
		std::memcpy(data.get(), bytes.data(), bytes.size());
		DemoPass plain(data, bytes.size());
		plain.Run();
		DemoPass verifying(data, bytes.size());
		verifying.EnableVerification();
		verifying.Run();
		const auto a = plain.GetOutputBytes();
		const auto b = verifying.GetOutputBytes();
		EXPECT_TRUE(a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0);
		total = Total(*verifying.GetVerifier());
		entities = verifying.GetVerifier()->GetCounts(Kind::PacketEntities);
		return verifying.GetVerifier()->ReportLines();
	}

	// The sample world, then a packet whose entity update is followed by
	// three bits that no field holds.
	std::vector<std::byte> DemoWithTrailingEntityBits()
	{
		const auto classes = EntityBuilder::DecodedClasses(*SampleGameTables());
		auto message = EntityBuilder::PacketEntities(classes, { EntityUpdate::Enter(1, 0, 5, {}) });
		BitIOWriter bits;
		BitIOReader data = message->m_Data;
		data.Seek(BitPosition(), Seek::Start);
		bits.WriteFrom(data, data.GetRemaining());
		bits.WriteUBits(0b101, 3);
		bits.Seek(BitPosition(), Seek::Start);
		message->m_Data = bits;

		DemoBuilder demo;
		demo.Header();
		AppendSampleWorld(demo);
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, 9, { message }));
		demo.Stop();
		return demo.Bytes();
	}
}

// The sample demo and demos of every benchmark shape (made small) decode to
// values that give every recorded bit back; verifying changes nothing of the
// output.
TEST(VerifyEndToEnd, SampleAndBenchDemosVerifyExact)
{
	struct Demo
	{
		const char* name;
		std::vector<std::byte> bytes;
	};
	std::vector<Demo> demos;
	demos.push_back({ "every kind", EveryKindDemo() });
	// Past their signon of about a megabyte, some hundreds of packets.
	for (const BenchShape shape : { BenchShape::EntityHeavy, BenchShape::RealShaped, BenchShape::SignonHeavy })
		demos.push_back({ ToString(shape), BenchDemo::Generate(shape, size_t(3) << 20).m_Bytes });
	for (const Demo& demo : demos)
	{
		SCOPED_TRACE(demo.name);
		MessageVerifier::Counts total, entities;
		const auto lines = VerifyAll(demo.bytes, total, entities);
		EXPECT_GT(entities.m_Exact, 0u);
		EXPECT_EQ(total.m_SameValues, 0u);
		EXPECT_EQ(total.m_Different, 0u);
		EXPECT_EQ(lines.size(), 1u) << lines.front();
	}
}

// A demo with one message that holds more than its values: status 3, the
// line that names it, and the same output as without --verify. In a list,
// the other demos are still processed and the list ends with status 3.
TEST(VerifyEndToEnd, DifferentMessageGivesStatusThree)
{
	TempDir dir;
	const fs::path input = dir / "odd.dem";
	DemoBuilder().Raw(DemoWithTrailingEntityBits()).WriteFile(input);

	const ToolResult plain = RunTool({ "-i", input.string() });
	EXPECT_EQ(plain.m_Status, 0);
	EXPECT_EQ(plain.m_Out.find("Verify"), std::string::npos);

	const ToolResult verified = RunTool({ "-i", input.string(), "--verify" });
	EXPECT_EQ(verified.m_Status, 3) << verified.m_Out << verified.m_Err;
	EXPECT_NE(verified.m_Out.find("Verify: different: command 2, tick "), std::string::npos) << verified.m_Out;
	EXPECT_NE(verified.m_Out.find(", svc_PacketEntities: bits after the last field, not decoded, at bit "),
		std::string::npos)
		<< verified.m_Out;
	EXPECT_NE(verified.m_Out.find(": value 3 bits, recorded 101, encoded (none)\n"), std::string::npos)
		<< verified.m_Out;
	EXPECT_NE(verified.m_Out.find("Verify: svc_PacketEntities 0 exact, 0 same values, 1 different; "), std::string::npos)
		<< verified.m_Out;

	const fs::path clean = dir / "every.dem";
	DemoBuilder().Raw(EveryKindDemo()).WriteFile(clean);
	{
		std::ofstream(dir / "list.txt") << "odd.dem\nevery.dem\n";
	}
	for (const char* jobs : { "1", "3" })
	{
		SCOPED_TRACE(jobs);
		fs::remove_all(dir / "repaired");
		const ToolResult list = RunTool({ "-i", (dir / "list.txt").string(), "--verify", "-j", jobs });
		EXPECT_EQ(list.m_Status, 3);
		EXPECT_NE(list.m_Out.find("Loading " + clean.string()), std::string::npos) << list.m_Out;
		EXPECT_TRUE(fs::exists(dir / "repaired" / "every.dem"));
	}

	const ToolResult cleanOnly = RunTool({ "-i", clean.string(), "-o", (dir / "out.dem").string(), "--verify" });
	EXPECT_EQ(cleanOnly.m_Status, 0) << cleanOnly.m_Out;
}
