/*
 * Checks how console, user and sync tick commands are read, written, traced and applied. Bytes are
 * either spelled out by hand with Body() or produced from a command object with WriteOne(), then
 * go back through DemoCommandReader in ReadOne(), which holds both directions to one layout: type
 * byte, 32-bit tick, then the command's own fields. Truncated inputs go to the reader directly so
 * that its exception text can be compared. The last test applies commands to a single world, where
 * each step depends on the tick left by the one before.
 */
#include "bitio/BitIOWriter.h"
#include "demo/DemoCommandReader.h"
#include "demo/DemoConsoleCommand.h"
#include "demo/DemoSyncTickCommand.h"
#include "demo/DemoUserCommand.h"
#include "support/ConsoleCapture.h"
#include "support/ExpectThrow.h"
#include "support/PrintFlagsGuard.h"
#include "support/ReadPastEnd.h"
#include "world/WorldState.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"

#include <gtest/gtest.h>

using namespace demomend;

namespace
{
	using Bytes = std::vector<std::byte>;

	// Reads one command from the bytes (type byte first) and checks that the
	// reader used all of them.
	template<typename T>
	std::shared_ptr<T> ReadOne(const Bytes& bytes)
	{
		BitIOReader r = MakeReader(bytes);
		std::shared_ptr<IDemoCommand> command = DemoCommandReader::ReadCommand(r);
		// A command that used too few or too many bytes would put the reader at the wrong place
		// for the next type byte.
		EXPECT_EQ(r.GetPosition(), BitPosition(bytes.size()));
		auto typed = std::dynamic_pointer_cast<T>(command);
		EXPECT_NE(typed, nullptr);
		return typed;
	}

	Bytes WriteOne(const IDemoCommand& command)
	{
		DemoBuilder b;
		b.Command(command);
		return b.Bytes();
	}

	// Type byte, tick, then the rest as given.
	Bytes Body(uint8_t type, uint32_t tick, std::initializer_list<uint8_t> rest)
	{
		DemoBuilder b;
		b.TypeByte(type);
		b.Writer().Write(tick, 32);
		b.Raw(rest);
		return b.Bytes();
	}

	struct TickRecorder : IWorldEventListener
	{
		void OnDemoTick(const World& world, int32_t delta) override
		{
			deltas.push_back(delta);
			EXPECT_NE(world, nullptr);
		}
		std::vector<int32_t> deltas;
	};
}

TEST(ConsoleCommand, KeepsTheTextUpToTheFirstZero)
{
	struct Case
	{
		Bytes input;
		std::string command;
		Bytes written;
	};
	// The length is stored low byte first and counts the terminating zero. The first block holds 8
	// bytes, but the text ends at the zero after "quit", so writing gives length 5 and drops x, y
	// and z. An empty command still takes one byte.
	const Case cases[] = {
		{ Body(4, 9, { 8, 0, 0, 0, 'q', 'u', 'i', 't', 0, 'x', 'y', 'z' }), "quit",
			Body(4, 9, { 5, 0, 0, 0, 'q', 'u', 'i', 't', 0 }) },
		{ Body(4, 1, { 1, 0, 0, 0, 0 }), "", Body(4, 1, { 1, 0, 0, 0, 0 }) },
	};
	for (const Case& c : cases)
	{
		auto command = ReadOne<DemoConsoleCommand>(c.input);
		ASSERT_NE(command, nullptr);
		EXPECT_EQ(command->m_Command, c.command);
		EXPECT_EQ(WriteOne(*command), c.written);
	}
}

TEST(UserCommand, BlockIsWrittenBackByteForByte)
{
	// Unlike console text, this block may hold zeros anywhere, so its length alone decides where
	// it ends.
	for (const Bytes& data : { Bytes{}, ToBytes({ 0, 0, 0 }), ToBytes({ 0xff, 0x00, 0x7f, 0x80, 0x01 }) })
	{
		const Bytes input = WriteOne(MakeUserCommand(77, 0xDEADBEEF, data));
		auto command = ReadOne<DemoUserCommand>(input);
		ASSERT_NE(command, nullptr);
		EXPECT_EQ(command->m_Tick, 77u);
		EXPECT_EQ(command->m_OutgoingSequence, 0xDEADBEEFu);
		EXPECT_EQ(command->m_Data.Size(), BitPosition(data.size()));
		EXPECT_EQ(WriteOne(*command), input);
	}
}

TEST(SimpleCommands, RoundTripThroughTheReader)
{
	const Bytes sync = WriteOne(MakeSyncTick(123456));
	EXPECT_EQ(sync, Body(3, 123456, {}));
	EXPECT_EQ(ReadOne<DemoSyncTickCommand>(sync)->m_Tick, 123456u);

	const Bytes console = WriteOne(MakeConsoleCommand(5, "say hello world"));
	EXPECT_EQ(ReadOne<DemoConsoleCommand>(console)->m_Command, "say hello world");
	EXPECT_EQ(WriteOne(*ReadOne<DemoConsoleCommand>(console)), console);
}

TEST(SimpleCommands, TruncatedBodies)
{
	struct Case
	{
		const char* name;
		Bytes input;
		std::string message;
	};
	const std::string subRange = "endPos must be in the range [startPos, EndPosition()]";
	// An integer cut short fails in its own read, while a length beyond the remaining bytes fails
	// when the block's range is made. Length 9 with 2 bytes left and length 0xFFFFFFFF with 1 left
	// give the same message. Text without a zero runs out inside its block, hence the failed read
	// of a char.
	const Case cases[] = {
		{ "synctick without tick", ToBytes({ 3, 1, 2 }), ReadPastEndMessage("unsigned int") },
		{ "consolecmd without length", Body(4, 0, { 1, 0 }), ReadPastEndMessage("unsigned int") },
		{ "consolecmd block past the end", Body(4, 0, { 9, 0, 0, 0, 'a', 0 }), subRange },
		{ "consolecmd without zero", Body(4, 0, { 2, 0, 0, 0, 'a', 'b' }), ReadPastEndMessage("char") },
		{ "usercmd without sequence", Body(5, 0, { 1 }), ReadPastEndMessage("unsigned int") },
		{ "usercmd without length", Body(5, 0, { 1, 0, 0, 0 }), ReadPastEndMessage("unsigned int") },
		{ "usercmd block past the end", Body(5, 0, { 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1 }), subRange },
	};
	for (const Case& c : cases)
	{
		BitIOReader r = MakeReader(c.input);
		SCOPED_TRACE(c.name);
		EXPECT_THROW_MSG(DemoCommandReader::ReadCommand(r), std::exception, c.message);
	}
}

TEST(SimpleCommands, DemoTraceLines)
{
	ConsoleCapture capture;
	PrintFlagsGuard flags({ .demo = true });
	DemoBuilder b;
	b.Command(MakeConsoleCommand(1, "status")).Command(MakeUserCommand(2, 42, ToBytes({ 1, 2, 3 })));
	BitIOReader r(b.SharedBytes(), b.Size());
	DemoCommandReader::ReadCommand(r);
	DemoCommandReader::ReadCommand(r);
	// The leading numbers are bit positions. The first command takes 1 + 4 + 4 + 7 = 16 bytes, or
	// 128 bits, so the second is announced at 136, after its type byte. Tick, sequence, length and
	// 3 data bytes add 96 + 24 bits, which gives 256.
	EXPECT_EQ(capture.Raw(),
		"\x1b[0m\x1b[95m8 \x1b[92m\x1b[1mBeginning read of dem_consolecmd...\x1b[0m\n"
		"\x1b[92mdem_consolecmd: status\x1b[0m\n"
		"\x1b[0m\x1b[95m136 \x1b[92m\x1b[1mBeginning read of dem_usercmd...\x1b[0m\n"
		"\x1b[0m\x1b[95m256 \x1b[92m\x1b[1mdem_usercmd:\n\tm_OutgoingSequence: 42\n\tlength: 3\x1b[0m\n");
}

TEST(SimpleCommands, Apply)
{
	auto world = WorldState::Create();
	TickRecorder recorder;
	world->m_Events.AddListener(&recorder);

	MakeSyncTick(5).ApplyWorldState(*world);
	EXPECT_EQ(world->m_DemoTick, 5);
	EXPECT_EQ(world->m_SyncTick, 0); // no server tick yet

	// With a server tick present, the console and user commands still move the demo tick only; it
	// takes a sync tick command to set m_SyncTick.
	world->m_Tick = 1000;
	MakeConsoleCommand(3, "x").ApplyWorldState(*world);
	EXPECT_EQ(world->m_SyncTick, 0);
	MakeUserCommand(10, 1, {}).ApplyWorldState(*world);
	MakeSyncTick(0xFFFFFFFFu).ApplyWorldState(*world);
	EXPECT_EQ(world->m_SyncTick, 1000);
	EXPECT_EQ(world->m_DemoTick, -1);

	// Deltas are signed differences from the previous demo tick: 0 to 5, 5 to 3, 3 to 10, then 10
	// to -1, as 0xFFFFFFFF is stored as a signed -1.
	EXPECT_EQ(recorder.deltas, (std::vector<int32_t>{ 5, -2, 7, -11 }));
	world->m_Events.RemoveListener(&recorder);
}

