/*
 * Feeds short byte streams to DemoCommandReader::ReadCommand and checks the command, null pointer
 * or exception that comes back, along with the reader position or the console text.
 */
#include "demo/DemoCommandReader.h"
#include "bitio/MalformedDemo.h"
#include "demo/DemoSyncTickCommand.h"
#include "support/ConsoleCapture.h"
#include "support/ExpectThrow.h"
#include "support/PrintFlagsGuard.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"

#include <gtest/gtest.h>

using namespace demomend;

TEST(DemoCommandReader, StopEndsTheStreamAndNothingAfterIsRead)
{
	BitIOReader r = MakeReader({ 7, 0xff, 0xff });
	EXPECT_EQ(DemoCommandReader::ReadCommand(r), nullptr);
	// One byte was taken, the type; the two 0xff bytes stay unread.
	EXPECT_EQ(r.GetPosition(), BitPosition(1));
}

TEST(DemoCommandReader, NoTypeByteLeft)
{
	BitIOReader r = MakeReader({});
	EXPECT_THROW_MSG(DemoCommandReader::ReadCommand(r), MalformedDemo,
		"void __cdecl BitIOReader::Read<enum DemoCommandType,void>(enum DemoCommandType &,unsigned char): Attempted "
		"to read beyond the end");
}

TEST(DemoCommandReader, TypesWithoutACommand)
{
	struct Case
	{
		uint8_t type;
		bool demoTrace;
		const char* message;
		const char* printed;
	};
	// With the trace on, the type's name is printed before the command is made. Type 9 has no
	// name, so the printing throws first and the message changes; type 0 has one, so its line
	// appears and then the factory throws.
	const Case cases[] = {
		{ 0, false, "not implemented", "" },
		{ 0, true, "not implemented", "8 Beginning read of dem_invalid...\n" },
		{ 9, false, "not implemented", "" },
		{ 9, true, "cmd was not a valid DemoCommandType", "" },
		{ 255, false, "not implemented", "" },
	};
	for (const Case& c : cases)
	{
		ConsoleCapture capture;
		PrintFlagsGuard flags({ .demo = c.demoTrace });
		BitIOReader r = MakeReader({ c.type, 0, 0, 0, 0 });
		SCOPED_TRACE(int(c.type));
		EXPECT_THROW_MSG(DemoCommandReader::ReadCommand(r), MalformedDemo, c.message);
		// Nothing of a failed trace line is left for the next flush.
		cc::Out << "next" << cc::ResetEndl;
		// Text left over from a failed line would stand in front of "next".
		EXPECT_EQ(capture.Out(), std::string(c.printed) + "next\n");
	}
}

TEST(DemoCommandReader, TypeByteIsReadAtTheBitPosition)
{
	DemoBuilder b;
	// Three stray bits shift the commands off the byte boundary, so a reader that rounded to bytes
	// would see the wrong type.
	b.RawBits(0, 3).Command(MakeSyncTick(99)).Stop();
	BitIOReader r(b.SharedBytes(), b.Size());
	r.Seek(FromBits(3), Seek::Set);
	auto command = DemoCommandReader::ReadCommand(r);
	ASSERT_NE(command, nullptr);
	EXPECT_EQ(command->GetType(), DemoCommandType::dem_synctick);
	EXPECT_EQ(static_cast<DemoSyncTickCommand&>(*command).m_Tick, 99u);
	EXPECT_EQ(DemoCommandReader::ReadCommand(r), nullptr);
}
