#include "../net/NetTestSupport.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "PacketBuilder.h"
#include "demo/DemoCommandReader.h"
#include "demo/DemoPacketCommand.h"
#include "demo/DemoSignonCommand.h"
#include "net/NetSetViewMessage.h"
#include "net/NetTickMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

using namespace demomend;

using namespace nettest;

namespace
{
	using Log = std::vector<std::string>;

	// A command as it stands in the command stream: type byte, tick, view
	// point with the given flags (float i of the 18 holds i + 0.5), sequence
	// numbers, the block's length in bytes and the block, padded with zero
	// bits to whole bytes.
	Bits Command(unsigned type, uint32_t flags, const Bits& block)
	{
		Bits bits;
		bits.U(type, 8).U(500, 32).U(flags, 32);
		for (unsigned i = 0; i < 18; ++i)
			bits.F(static_cast<float>(i) + 0.5f);
		const uint64_t length = (block.Size() + 7) / 8;
		bits.U(uint32_t(-3), 32).U(17, 32).U(length, 32).Append(block).U(0, unsigned(length * 8 - block.Size()));
		return bits;
	}

	// net_Tick 77 then svc_SetView 9: 6 + 64 + 6 + 11 = 87 bits.
	Bits TwoMessages()
	{
		Bits block;
		block.U(3, 6).U(77, 32).U(0, 16).U(0, 16).U(18, 6).U(9, 11);
		return block;
	}

	std::shared_ptr<IDemoCommand> ReadCommand(const Bits& bits)
	{
		BitIOReader reader = bits.Reader();
		std::shared_ptr<IDemoCommand> command = DemoCommandReader::ReadCommand(reader);
		EXPECT_EQ(reader.RemainingBits(), 0u);
		return command;
	}

	std::string Written(const IDemoCommand& command)
	{
		BitIOWriter writer;
		PacketBuilder::WriteCommand(writer, command);
		return BitString(writer);
	}
}

TEST(DemoPacketCommand, ReadsFieldsAndWritesBackWithRecomputedLengthAndZeroPadding)
{
	Bits block = TwoMessages();
	block.U(1, 1); // fewer than 6 bits after the last message: not reproduced
	ConsoleCapture console;
	PrintFlagsGuard flags({ .demo = true });

	const auto command = ReadCommand(Command(2, 0, block));
	auto* packet = dynamic_cast<DemoPacketCommand*>(command.get());
	ASSERT_TRUE(packet);
	EXPECT_EQ(packet->GetType(), DemoCommandType::dem_packet);
	EXPECT_EQ(packet->m_Tick, 500u);
	EXPECT_EQ(packet->m_Viewpoint.m_Origin1[0], 0.5f);
	EXPECT_EQ(packet->m_Viewpoint.m_VectorC2[2], 17.5f);
	EXPECT_EQ(packet->m_SequenceIn, -3);
	EXPECT_EQ(packet->m_SequenceOut, 17);
	ASSERT_EQ(packet->m_Messages.size(), 2u);
	EXPECT_EQ(Describe(*packet->m_Messages[1]), "svc_SetView: view entity 9");
	// 8 + 32 + 608 + 96 bits of fields, then the 11-byte block.
	EXPECT_EQ(console.Lines(), (Log{ "8 Beginning read of dem_packet...", "832 dem_packet: ", "\tm_SequenceIn: -3",
								   "\tm_SequenceOut: 17", "\tlength: 11" }));

	console.Clear();
	Bits expectedBlock = TwoMessages();
	expectedBlock.U(0, 1);
	EXPECT_EQ(Written(*command), BitString(Command(2, 0, expectedBlock).Reader()));
	EXPECT_EQ(console.Lines(), (Log{ "Padding dem_packet command with 1 bits of zeros" }));
}

TEST(DemoPacketCommand, LengthIsRecomputedFromTheMessages)
{
	// A block longer than its messages: the trailing zero bytes decode as
	// NET_NOOPs up to the last 6 bits and shrink to what they encode to.
	Bits block = TwoMessages();
	block.U(0, 1).U(0, 32);
	const auto command = ReadCommand(Command(2, 0, block));
	const auto& messages = static_cast<DemoPacketCommand&>(*command).m_Messages;
	ASSERT_EQ(messages.size(), 7u);
	Bits noops = TwoMessages();
	noops.U(0, 30).U(0, 3); // five NET_NOOPs, then padding to 15 bytes
	EXPECT_EQ(Written(*command), BitString(Command(2, 0, noops).Reader()));
}

TEST(DemoPacketCommand, EmptyBlock)
{
	ConsoleCapture console;
	PrintFlagsGuard flags({ .demo = true });
	const Bits input = Command(2, 0, Bits());
	const auto command = ReadCommand(input);
	EXPECT_TRUE(static_cast<DemoPacketCommand&>(*command).m_Messages.empty());
	console.Clear();
	EXPECT_EQ(Written(*command), BitString(input.Reader()));
	EXPECT_TRUE(console.Lines().empty());
}

TEST(DemoSignonCommand, BehavesAsAPacketUnderItsOwnName)
{
	ConsoleCapture console;
	PrintFlagsGuard flags({ .demo = true });
	Bits block;
	block.U(18, 6).U(9, 11).U(18, 6).U(10, 11).U(18, 6).U(11, 11); // 51 bits
	const auto command = ReadCommand(Command(1, 0, block));
	EXPECT_EQ(command->GetType(), DemoCommandType::dem_signon);
	const std::unique_ptr<IStreamElement> copy(command->CreateNew());
	EXPECT_TRUE(dynamic_cast<DemoSignonCommand*>(copy.get()));
	console.Clear();
	EXPECT_EQ(Written(*command), BitString(Command(1, 0, block).Reader()));
	EXPECT_EQ(console.Lines(), (Log{ "Padding dem_signon command with 5 bits of zeros" }));
}

TEST(DemoPacketCommand, ViewOriginFollowsFlagBitZero)
{
	const struct
	{
		uint32_t m_Flags;
		float m_X; // origin 1 holds 0.5, origin 2 holds 9.5
	} cases[] = { { 0, 0.5f }, { 1, 9.5f }, { 0xFFFFFFFE, 0.5f }, { 0x80000001, 9.5f } };
	for (const auto& c : cases)
	{
		const auto command = ReadCommand(Command(2, c.m_Flags, Bits()));
		EXPECT_EQ(static_cast<uint32_t>(static_cast<DemoPacketCommand&>(*command).m_Viewpoint.m_Flags), c.m_Flags);
		const auto world = WorldState::Create();
		command->ApplyWorldState(*world);
		EXPECT_EQ(world->m_ViewOrigin[0], c.m_X) << c.m_Flags;
		EXPECT_EQ(world->m_ViewOrigin[2], c.m_X + 2) << c.m_Flags;
		EXPECT_EQ(world->m_DemoTick, 500);
	}
}

TEST(DemoPacketCommand, MessagesAreAppliedBetweenQueryAndNotification)
{
	struct Refuse : IWorldEventListener
	{
		bool m_RefuseAll = false;
		bool OnNetMessageApplying(const World&, const std::shared_ptr<INetMessage>& message) override
		{
			return !m_RefuseAll && message->GetType() != NetMessageType::NET_TICK;
		}
	} refuse;

	Bits block = TwoMessages();
	block.U(0, 6); // a NET_NOOP is skipped, not offered
	block.U(0, 3);
	const auto command = ReadCommand(Command(2, 0, block));

	{
		const auto world = WorldState::Create();
		RecordingListener listener;
		world->m_Events.AddListener(&listener);
		world->m_Events.AddListener(&refuse);
		command->ApplyWorldState(*world);
		// The refused tick is skipped; the next message is offered again.
		EXPECT_EQ(listener.m_Log, (Log{ "DemoTick 500", "Applying net_Tick: tick 77", "Applying svc_SetView: view entity 9",
									  "ViewEntityChanging 9", "ViewEntityChanged", "Applied svc_SetView: view entity 9" }));
		EXPECT_EQ(world->m_Tick, 0);
		EXPECT_EQ(world->m_ViewEntity, 9u);
	}
	{
		refuse.m_RefuseAll = true;
		const auto world = WorldState::Create();
		world->m_Events.AddListener(&refuse);
		command->ApplyWorldState(*world);
		EXPECT_EQ(world->m_DemoTick, 500);
		EXPECT_EQ(world->m_ViewOrigin[0], 0.5f);
		EXPECT_EQ(world->m_Tick, 0);
		EXPECT_FALSE(world->m_ViewEntity);
	}
}

TEST(DemoPacketCommand, TruncatedBodies)
{
	const Bits full = Command(2, 0, TwoMessages());
	const std::string beyond = ": Attempted to read beyond the end";
	const struct
	{
		uint64_t m_Bits; // of the command, type byte included
		std::string m_Message;
	} cases[] = {
		{ 8 + 32 + 16, "void __cdecl BitIOReader::Read<enum DemoViewpointFlags,void>(enum DemoViewpointFlags &,unsigned "
					   "char)" + beyond },
		{ 8 + 64 + 100, "void __cdecl BitIOReader::Read<float,void>(float &,unsigned char)" + beyond },
		{ 8 + 640 + 40, "void __cdecl BitIOReader::Read<int,void>(int &,unsigned char)" + beyond },
		{ 8 + 704 + 8, "void __cdecl BitIOReader::Read<unsigned int,void>(unsigned int &,unsigned char)" + beyond },
		{ 8 + 736 + 80, "endPos must be in the range [startPos, EndPosition()]" },
	};
	for (const auto& c : cases)
	{
		BitIOReader reader = full.Reader();
		BitIOReader truncated = reader.SubReader(BitPosition(), FromBits(c.m_Bits));
		try
		{
			DemoCommandReader::ReadCommand(truncated);
			ADD_FAILURE() << c.m_Bits;
		}
		catch (const std::exception& e)
		{
			EXPECT_EQ(e.what(), c.m_Message);
		}
	}
}

// A packet or signon command that nothing else holds is read into again by
// the next command of its type, and then holds that command alone; one of
// another type, or one still held elsewhere, is not.
TEST(DemoPacketCommand, ReadIntoAgainWhenNothingElseHoldsIt)
{
	Bits oneMessage;
	oneMessage.U(3, 6).U(88, 32).U(0, 16).U(0, 16); // net_Tick 88: 70 bits, 2 of padding
	const Bits first = Command(2, 0, TwoMessages());
	const Bits second = Command(2, 1, oneMessage);
	const Bits signon = Command(1, 0, oneMessage);
	Bits stream;
	stream.Append(first).Append(second).Append(second).Append(signon);
	BitIOReader reader = stream.Reader();

	std::shared_ptr<TimestampedDemoCommand> command = DemoCommandReader::ReadCommand(reader, nullptr);
	const IDemoCommand* object = command.get();
	EXPECT_EQ(Written(*command), BitString(first.Reader()));

	command = DemoCommandReader::ReadCommand(reader, std::move(command));
	EXPECT_EQ(command.get(), object);
	EXPECT_EQ(Written(*command), BitString(second.Reader()));
	EXPECT_EQ(static_cast<DemoPacketCommand&>(*command).m_Messages.size(), 1u);

	const std::shared_ptr<IDemoCommand> held = command;
	command = DemoCommandReader::ReadCommand(reader, std::move(command));
	EXPECT_NE(command.get(), object);
	EXPECT_EQ(Written(*held), BitString(second.Reader()));

	command = DemoCommandReader::ReadCommand(reader, std::move(command));
	EXPECT_EQ(command->GetType(), DemoCommandType::dem_signon);
	EXPECT_EQ(Written(*command), BitString(signon.Reader()));
}

// With a spare, a packet command passes over commands of other types: the
// next packet of its type is read into it (its messages given back while it
// waits), while one of another type, or a spare still held elsewhere, is not.
TEST(DemoPacketCommand, ASparePacketWaitsOverCommandsOfOtherTypes)
{
	Bits oneMessage;
	oneMessage.U(3, 6).U(88, 32).U(0, 16).U(0, 16); // net_Tick 88
	Bits syncTick;
	syncTick.U(3, 8).U(600, 32);
	const Bits packet = Command(2, 0, TwoMessages());
	const Bits other = Command(2, 1, oneMessage);
	const Bits signon = Command(1, 0, oneMessage);

	struct Case
	{
		const char* name;
		std::vector<const Bits*> stream; // a packet first, then the rest
		bool holdSpare;                  // someone else holds the spare too
		bool sameObject;                 // the last command read is the first one
	};
	const Case cases[] = {
		{ "a packet after a tick", { &packet, &syncTick, &other }, false, true },
		{ "a packet after two other commands", { &packet, &syncTick, &syncTick, &other }, false, true },
		{ "a packet after a held spare", { &packet, &syncTick, &other }, true, false },
		{ "a signon is not read into a packet", { &packet, &syncTick, &signon }, false, false },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Bits stream;
		for (const Bits* bits : c.stream)
			stream.Append(*bits);
		BitIOReader reader = stream.Reader();
		std::shared_ptr<TimestampedDemoCommand> spare;
		std::shared_ptr<TimestampedDemoCommand> command = DemoCommandReader::ReadCommand(reader, nullptr, &spare);
		const IDemoCommand* first = command.get();
		std::shared_ptr<TimestampedDemoCommand> held;
		for (size_t i = 1; i < c.stream.size(); ++i)
		{
			command = DemoCommandReader::ReadCommand(reader, std::move(command), &spare);
			if (i == 1)
			{
				ASSERT_EQ(spare.get(), first);
				EXPECT_TRUE(static_cast<DemoPacketCommand&>(*spare).m_Messages.empty());
				if (c.holdSpare)
					held = spare;
			}
		}
		EXPECT_EQ(reader.RemainingBits(), 0u);
		EXPECT_EQ(command.get() == first, c.sameObject);
		EXPECT_EQ(Written(*command), BitString(c.stream.back()->Reader()));
	}
}

namespace
{
	std::string WrittenAsRecorded(const IDemoCommand& command, unsigned offset)
	{
		BitIOWriter writer;
		writer.WriteUBits(0, offset);
		static_cast<const DemoPacketCommand&>(command).WriteAsRecorded(writer);
		return BitString(writer);
	}

	std::string WrittenByElement(const IDemoCommand& command, unsigned offset)
	{
		BitIOWriter writer;
		writer.WriteUBits(0, offset);
		command.WriteElement(writer);
		return BitString(writer);
	}
}

// A packet read from a stream and written back from its recorded bits gives
// the bytes of WriteElement: lengths recomputed, padding zeroed, messages of
// kinds that are encoded again (a decal whose zero coordinate is dropped)
// among those that are copied, at any offset of the output.
TEST(DemoPacketCommand, WrittenAsRecordedGivesTheBytesOfWriteElement)
{
	const auto decal = [](Bits& b) {
		// A present coordinate of 0: written back without it, 2 bits shorter.
		b.U(21, 6).U(1, 3).U(0, 1).U(0, 1).U(5, 9).U(0, 1).U(1, 1);
	};
	const auto entities = [](Bits& b) {
		b.U(26, 6).U(300, 11).U(1, 1).U(41, 32).U(0, 1).U(2, 11).U(45, 20).U(0, 1).Pattern(45);
	};
	const struct
	{
		const char* m_Name;
		std::function<void(Bits&)> m_Block;
	} cases[] = {
		{ "empty", [](Bits&) {} },
		{ "copied only, an unread bit after", [](Bits& b) { b.Append(TwoMessages()).U(1, 1); } },
		{ "trailing NET_NOOPs", [](Bits& b) { b.Append(TwoMessages()).U(0, 1).U(0, 32); } },
		{ "encoded again first", [&](Bits& b) { decal(b); b.Append(TwoMessages()); } },
		{ "encoded again between", [&](Bits& b) { b.Append(TwoMessages()); decal(b); entities(b); } },
		{ "encoded again last", [&](Bits& b) { entities(b); b.U(0, 6); decal(b); } },
		{ "encoded again only", [&](Bits& b) { decal(b); decal(b); } },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		Bits block;
		c.m_Block(block);
		const auto command = ReadCommand(Command(2, 0, block));
		for (unsigned offset : { 0u, 3u })
			EXPECT_EQ(WrittenAsRecorded(*command, offset), WrittenByElement(*command, offset))
				<< c.m_Name << ", output at " << offset;
	}

	// The traces of -P demo and -P net are those of WriteElement.
	Bits block = TwoMessages();
	decal(block);
	const auto command = ReadCommand(Command(2, 0, block));
	for (const PrintFlagsGuard::Flags flags : { PrintFlagsGuard::Flags{ .demo = true }, PrintFlagsGuard::Flags{ .net = true } })
	{
		ConsoleCapture console;
		PrintFlagsGuard guard(flags);
		const std::string recorded = WrittenAsRecorded(*command, 0);
		const Log recordedLines = console.Lines();
		console.Clear();
		EXPECT_EQ(recorded, WrittenByElement(*command, 0));
		EXPECT_EQ(recordedLines, console.Lines());
		EXPECT_FALSE(recordedLines.empty());
	}
}

// A packet that was not read (built from messages) or whose message list
// changed after it was read is written from its messages as they stand.
TEST(DemoPacketCommand, WrittenAsRecordedFollowsAChangedMessageList)
{
	const auto built = PacketBuilder::MakeCommand(DemoCommandType::dem_packet, 5,
		{ std::make_shared<NetSetViewMessage>(), std::make_shared<NetTickMessage>() });
	EXPECT_EQ(WrittenAsRecorded(*built, 0), WrittenByElement(*built, 0));

	const auto command = ReadCommand(Command(2, 0, TwoMessages()));
	auto& messages = static_cast<DemoPacketCommand&>(*command).m_Messages;
	const std::string unchanged = WrittenByElement(*command, 0);
	auto view = std::make_shared<NetSetViewMessage>();
	view->m_ViewEntity = 4;
	messages[1] = view;
	EXPECT_EQ(WrittenAsRecorded(*command, 0), WrittenByElement(*command, 0));
	EXPECT_NE(WrittenAsRecorded(*command, 0), unchanged);
	messages.push_back(view);
	EXPECT_EQ(WrittenAsRecorded(*command, 0), WrittenByElement(*command, 0));
}

// The head (tick, view point, sequence numbers, length) read and written as one
// block is what the fields one by one give, at every bit offset; a range too
// short for the head fails as the fields do, at the field it ends in.
TEST(DemoPacketCommand, HeadBlockMatchesTheFieldsAtEveryOffset)
{
	const auto errorOf = [](const std::function<void()>& f) -> std::string {
		try
		{
			f();
		}
		catch (const std::exception& e)
		{
			return e.what();
		}
		return {};
	};
	// Every field as its raw bits, so that NaN patterns compare too.
	const auto fieldBits = [](const DemoPacketCommand& c, uint32_t length) {
		BitIOWriter w;
		c.WriteHeadFields(w, length);
		return BitString(w);
	};

	std::mt19937 rng(92);
	const uint64_t headBits = DemoPacketCommand::HeadBytes * 8;
	for (unsigned offset = 0; offset < 8; ++offset)
	{
		for (int round = 0; round < 16; ++round)
		{
			BitIOWriter w;
			w.WriteUBits(rng(), offset);
			for (size_t i = 0; i < DemoPacketCommand::HeadBytes + 3; ++i)
				w.WriteUBits(rng() & 0xFF, 8);
			// Whole ranges, and ranges ending inside the head.
			const uint64_t length = round < 8 ? headBits + rng() % 24 : rng() % headBits;
			const BitIOReader range = BitIOReader(w).SubReader(FromBits(offset), FromBits(offset + length));
			const std::string where = "offset " + std::to_string(offset) + " round " + std::to_string(round);

			BitIOReader byFields = range, byBlock = range;
			DemoPacketCommand fields, block;
			uint32_t fieldsLength = 0, blockLength = 0;
			const std::string fieldsError = errorOf([&] { fieldsLength = fields.ReadHeadFields(byFields); });
			const std::string blockError = errorOf([&] { blockLength = block.ReadHead(byBlock); });
			ASSERT_EQ(blockError, fieldsError) << where;
			ASSERT_EQ(byBlock.GetPosition(), byFields.GetPosition()) << where;
			if (!fieldsError.empty())
				continue;
			ASSERT_EQ(blockLength, fieldsLength) << where;
			ASSERT_EQ(fieldBits(block, blockLength), fieldBits(fields, fieldsLength)) << where;
			ASSERT_EQ(fieldBits(block, blockLength), BitString(range).substr(0, headBits)) << where;

			// Written after the same prefix, the bits are the same.
			BitIOWriter outFields, outBlock;
			outFields.WriteUBits(0x55, offset);
			outBlock.WriteUBits(0x55, offset);
			fields.WriteHeadFields(outFields, fieldsLength);
			block.WriteHead(outBlock, blockLength);
			ASSERT_EQ(BitString(outBlock), BitString(outFields)) << where;
		}
	}
}
