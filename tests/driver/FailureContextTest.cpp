// The line that says where a pass failed: the demo, the command's index,
// type, tick and offset, and the message within a packet where there is one,
// printed right before the exception's unchanged message.

#include "driver/ProcessDemo.h"
#include "bitio/MalformedDemo.h"
#include "net/NetPrintMessage.h"
#include "stringtables/NetUpdateStringTableMessage.h"
#include "support/ConsoleCapture.h"
#include "support/ExpectThrow.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "SampleDemos.h"
#include "StringTableBuilder.h"

#include <gtest/gtest.h>

using namespace demomend;

namespace
{
	using Bytes = std::vector<std::byte>;

	// A sync tick (bytes 1072 to 1076), then a packet at tick 70 whose
	// message block holds these bits, then dem_stop.
	Bytes PacketWithBlock(const BitIOWriter& block, uint32_t declaredLength = UINT32_MAX)
	{
		const Bytes bytes = demobuilder::WrittenBytes(block);
		DemoBuilder b;
		b.Header().Command(MakeSyncTick(5)).TypeByte(2);
		BitIOWriter& w = b.Writer();
		w.WriteUBits(70, 32);
		for (int i = 0; i < 19 + 2; ++i) // view point, then both sequence numbers
			w.WriteUBits(0, 32);
		w.WriteUBits(declaredLength == UINT32_MAX ? bytes.size() : declaredLength, 32);
		b.Raw(bytes);
		if (declaredLength == UINT32_MAX)
			b.Stop();
		return b.Bytes();
	}

	// A print message, then the kind field of another message and the
	// first bits of its body.
	BitIOWriter PrintThen(unsigned kind, unsigned bodyBits, uint64_t& kindBit)
	{
		auto print = std::make_shared<NetPrintMessage>();
		print->m_Message = "hello";
		BitIOWriter w = PacketBuilder::EncodeMessages({ print });
		kindBit = w.EndPosition().ToBits();
		w.Seek(w.EndPosition(), Seek::Start);
		w.WriteUBits(kind, 6);
		w.WriteUBits(0, bodyBits);
		return w;
	}

	struct Failure
	{
		std::string m_Line;    // the line on standard error (the driver prints the message after it)
		std::string m_Message; // the exception's
		MalformedDemo::Location m_Where;
		std::string m_Hint; // the plain line the driver prints after the message
	};

	Failure Fail(const Bytes& input)
	{
		ConsoleCapture capture;
		Failure failure;
		DemoOutcome outcome;
		try
		{
			ProcessDemoData(ToSharedBytes(input), input.size(), "", "demo.dem", &outcome);
			ADD_FAILURE() << "the pass did not fail";
		}
		catch (const MalformedDemo& e)
		{
			failure.m_Message = e.what();
			failure.m_Where = e.Where();
		}
		const std::string err = capture.Err();
		EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
		EXPECT_EQ(capture.Raw(stderr).rfind("\x1b[91m\x1b[1mIn demo.dem, ", 0), 0u) << "in red";
		failure.m_Line = err.substr(0, err.find('\n'));
		failure.m_Hint = outcome.m_Hint;
		return failure;
	}

	// What MalformedDemo::Where() holds, written as a line for comparison.
	std::string Text(const MalformedDemo::Location& where)
	{
		const auto field = [](const char* name, const auto& value) {
			return value ? std::string(" ") + name + "=" + std::to_string(*value) : std::string();
		};
		return field("command", where.m_Command) + field("tick", where.m_Tick) + field("byte", where.m_ByteOffset) +
			field("kind", where.m_MessageKind) + field("message", where.m_MessageIndex) + field("bit", where.m_BitOffset);
	}
}

TEST(FailureContext, SaysWhichCommandAndMessage)
{
	uint64_t tickAt = 0, unknownAt = 0;
	const BitIOWriter truncatedTick = PrintThen(3, 10, tickAt); // NET_TICK needs 64 bits
	const BitIOWriter unknownKind = PrintThen(16, 0, unknownAt);

	auto update = std::make_shared<NetUpdateStringTableMessage>();
	update->m_TableId = 3; // no table was created
	update->m_ChangedEntries = 1;
	DemoBuilder applyFails;
	applyFails.Header().Command(MakeSyncTick(5));
	PacketBuilder::WritePacket(applyFails.Writer(), DemoCommandType::dem_packet, 70, { nullptr, update });
	applyFails.Stop();

	DemoBuilder noBaselines;
	noBaselines.Header().Command(MakeSyncTick(5)).Command(*StringTableBuilder::Snapshot(9, { { "userinfo", {} } }));
	noBaselines.Stop();

	struct Case
	{
		const char* name;
		Bytes input;
		std::string where;
		std::string message;
		std::string location; // Text(MalformedDemo::Where())
		std::string hint = {}; // after "demo.dem"; the packet's own data, say, is no cut
	};
	const std::string cut = ": it was probably cut short; -s keeps what comes before";
	const Case cases[] = {
		{ "message cut short", PacketWithBlock(truncatedTick),
			"while reading command 1 (dem_packet, tick 70) at byte 1077, message 1 (NET_TICK) at bit " +
				std::to_string(tickAt) + " of the packet data",
			"", " command=1 tick=70 byte=1077 kind=3 message=1 bit=" + std::to_string(tickAt) },
		{ "unknown message kind", PacketWithBlock(unknownKind),
			"while reading command 1 (dem_packet, tick 70) at byte 1077, message 1 (unknown kind 16) at bit " +
				std::to_string(unknownAt) + " of the packet data",
			"", " command=1 tick=70 byte=1077 kind=16 message=1 bit=" + std::to_string(unknownAt) },
		// After a failure in a message, one in the same command's fixed
		// fields names no message.
		{ "packet block past the end", PacketWithBlock(truncatedTick, 1000),
			"while reading command 1 (dem_packet, tick 70) at byte 1077",
			"endPos must be in the range [startPos, EndPosition()]", " command=1 tick=70 byte=1077",
			" ends inside command 1 at byte " + std::to_string(PacketWithBlock(truncatedTick, 1000).size()) + cut },
		{ "message that cannot be applied", applyFails.Bytes(),
			"while applying command 1 (dem_packet, tick 70) at byte 1077, message 1 (SVC_UPDATESTRINGTABLE)",
			"svc_UpdateStringTable for empty string table slot 3 (0 tables created)",
			" command=1 tick=70 byte=1077 kind=13 message=1" },
		{ "snapshot the repair cannot use", noBaselines.Bytes(),
			"while repairing command 1 (dem_stringtables, tick 9) at byte 1077", "invalid map<K, T> key",
			" command=1 tick=9 byte=1077" },
		{ "file ends between commands", DemoBuilder().Header().Command(MakeSyncTick(5)).Bytes(),
			"while reading command 1 at byte 1077, the end of the file",
			"void __cdecl BitIOReader::Read<enum DemoCommandType,void>(enum DemoCommandType &,unsigned char): "
			"Attempted to read beyond the end",
			" command=1 byte=1077", " ends at byte 1077 without a dem_stop" + cut },
		{ "tick cut short", DemoBuilder().Header().Command(MakeSyncTick(5)).TypeByte(3).Raw({ 1, 2 }).Bytes(),
			"while reading command 1 (dem_synctick) at byte 1077",
			"void __cdecl BitIOReader::Read<unsigned int,void>(unsigned int &,unsigned char): Attempted to read beyond "
			"the end",
			" command=1 byte=1077", " ends inside command 1 at byte 1080" + cut },
		{ "invalid type", DemoBuilder().Header().Command(MakeSyncTick(5)).TypeByte(0).Raw({ 1, 2, 3, 4 }).Bytes(),
			"while reading command 1 (dem_invalid) at byte 1077", "not implemented", " command=1 byte=1077" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Failure failure = Fail(c.input);
		EXPECT_EQ(failure.m_Line, "In demo.dem, " + c.where + ":");
		if (!c.message.empty())
		{
			EXPECT_EQ(failure.m_Message, c.message);
		}
		EXPECT_EQ(Text(failure.m_Where), c.location);
		EXPECT_EQ(failure.m_Hint, c.hint.empty() ? "" : "demo.dem" + c.hint);
	}
}

TEST(FailureContext, WithoutAPathNamesTheDemo)
{
	ConsoleCapture capture;
	const Bytes input = DemoBuilder().Header().Bytes();
	EXPECT_THROW(ProcessDemoData(ToSharedBytes(input), input.size(), ""), MalformedDemo);
	EXPECT_EQ(capture.Err().rfind("In the demo, while reading command 0 at byte 1072, the end of the file:\n", 0), 0u)
		<< capture.Err();
}
