/*
 * Round-trips temp entities messages through ReadElement and the writer, and checks that a data
 * length beyond the stream is refused. The header is an 8-bit record count and a varint holding
 * the payload length in bits.
 */
#include "world/NetTempEntitiesMessage.h"
#include "bitio/MalformedDemo.h"

#include "support/BitString.h"
#include "support/Bits.h"
#include "support/Describe.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace demomend;

using testbits::ReaderOf;

TEST(NetTempEntitiesMessage, ReadsDescribesAndWritesBackExactly)
{
	struct Case
	{
		uint8_t entries;
		uint32_t dataBits;
		const char* description;
	};
	const Case cases[] = {
		{ 0, 0, "svc_TempEntities: number 0, bytes 0" },
		{ 3, 17, "svc_TempEntities: number 3, bytes 3" },
		{ 255, 200, "svc_TempEntities: number 255, bytes 25" }, // two-byte length
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.description);
		BitIOWriter src;
		src.WriteUBits(c.entries, 8);
		// A varint byte carries 7 bits, so 200 is the case that needs a second length byte.
		src.WriteVarInt32(c.dataBits);
		for (uint32_t i = 0; i < c.dataBits; ++i)
			src.WriteUBits(i % 3 == 1, 1);
		const uint64_t total = src.GetPosition().ToBits();
		// Two bits after the message show that reading stops at its end.
		src.WriteUBits(0b11, 2);
		BitIOReader r = src;
		r.Seek(BitPosition(), Seek::Start);

		NetTempEntitiesMessage m;
		m.ReadElement(r);
		EXPECT_EQ(r.GetPosition().ToBits(), total);
		EXPECT_EQ(m.m_NumEntries, c.entries);
		EXPECT_EQ(m.m_Data.RemainingBits(), c.dataBits);

		EXPECT_EQ(Describe(m), c.description);

		EXPECT_EQ(BitsWrittenAt(m, 5), BitString(r).substr(0, total));
	}
}

TEST(NetTempEntitiesMessage, DataLengthBeyondTheEndFails)
{
	// 40 fits one varint byte and promises 40 bits, but 16 remain.
	BitIOReader r = ReaderOf({ { 1, 8 }, { 40, 8 }, { 0xFFFF, 16 } });
	NetTempEntitiesMessage m;
	EXPECT_THROW(m.ReadElement(r), MalformedDemo);
}
