/*
 * Checks the framing of a packet entities message in both directions: a case is laid out bit by
 * bit, read with ReadElement, compared field by field, then written again to reproduce its input.
 * WireCase pairs the values with the expected description, and WireOf turns them into bit fields
 * in wire order. The payload is not interpreted here, so arbitrary bits serve. The second test
 * covers a length past the end and a missing base tick.
 */
#include "world/NetPacketEntitiesMessage.h"
#include "bitio/MalformedDemo.h"

#include "support/BitString.h"
#include "support/Bits.h"
#include "support/Describe.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace demomend;

using testbits::ReaderOf;

namespace
{
	struct WireCase
	{
		uint32_t maxEntries;
		bool isDelta;
		int32_t deltaFrom;
		unsigned baseline;
		uint32_t updated;
		uint32_t dataBits;
		bool updateBaseline;
		const char* description;
	};

	// The 32-bit base tick is present only when the delta flag is set. The first case takes 11 + 1
	// + 32 + 1 + 11 + 20 + 1 = 77 header bits, then 13 data bits.
	testbits::Fields WireOf(const WireCase& c)
	{
		testbits::Fields f{ { c.maxEntries, 11 }, { c.isDelta, 1 } };
		if (c.isDelta)
			f.push_back({ uint32_t(c.deltaFrom), 32 });
		f.push_back({ c.baseline, 1 });
		f.push_back({ c.updated, 11 });
		f.push_back({ c.dataBits, 20 });
		f.push_back({ c.updateBaseline, 1 });
		for (uint32_t i = 0; i < c.dataBits; ++i)
			f.push_back({ (i * 7 + 3) % 5 == 0, 1 });
		return f;
	}
}

TEST(NetPacketEntitiesMessage, ReadsDescribesAndWritesBackExactly)
{
	// A missing base tick is described as -1 in unsigned form, 4294967295. Payload bits round up
	// to bytes, so 13 bits give 2.
	const WireCase cases[] = {
		{ 300, true, 1234, 1, 5, 13, true, "svc_PacketEntities: delta 1234, max 300, changed 5 BL update, bytes 2" },
		{ 2047, false, 0, 0, 0, 0, false, "svc_PacketEntities: delta 4294967295, max 2047, changed 0 bytes 0" },
		{ 1, false, 0, 1, 2047, 1000, false, "svc_PacketEntities: delta 4294967295, max 1, changed 2047 bytes 125" },
		{ 64, true, -5, 0, 3, 7, true, "svc_PacketEntities: delta 4294967291, max 64, changed 3 BL update, bytes 1" },
	};
	for (const WireCase& c : cases)
	{
		SCOPED_TRACE(c.description);
		testbits::Fields fields = WireOf(c);
		fields.push_back({ 0b101, 3 }); // whatever follows the message
		BitIOReader r = ReaderOf(fields);
		const uint64_t total = r.RemainingBits() - 3;

		NetPacketEntitiesMessage m;
		m.ReadElement(r);
		EXPECT_EQ(r.GetPosition().ToBits(), total);
		EXPECT_EQ(m.m_MaxEntries, c.maxEntries);
		EXPECT_EQ(m.m_IsDelta, c.isDelta);
		EXPECT_EQ(m.m_DeltaFrom, c.isDelta ? std::optional<int32_t>(c.deltaFrom) : std::nullopt);
		EXPECT_EQ(unsigned(m.m_Baseline), c.baseline);
		EXPECT_EQ(m.m_UpdatedEntries, c.updated);
		EXPECT_EQ(m.m_UpdateBaseline, c.updateBaseline);
		EXPECT_EQ(m.m_Data.RemainingBits(), c.dataBits);
		EXPECT_EQ(BitString(m.m_Data), BitString(r, total - c.dataBits, c.dataBits));

		EXPECT_EQ(Describe(m), c.description);

		// Written at an odd bit offset, the message must reproduce its input.
		EXPECT_EQ(BitsWrittenAt(m, 1, true), BitString(r).substr(0, total));
		EXPECT_EQ(m.m_Data.RemainingBits(), c.dataBits) << "writing moved the payload";
	}
}

TEST(NetPacketEntitiesMessage, MalformedFraming)
{
	// A data length beyond the end of the stream.
	BitIOReader r = ReaderOf({ { 5, 11 }, { 0, 1 }, { 0, 1 }, { 1, 11 }, { 100, 20 }, { 0, 1 }, { 0xFF, 8 } });
	// The length announces 100 bits, but only the baseline update flag and 8 bits follow it.
	NetPacketEntitiesMessage m;
	EXPECT_THROW(m.ReadElement(r), MalformedDemo);

	// A delta without the tick it is based on cannot be written.
	NetPacketEntitiesMessage delta;
	delta.m_IsDelta = true;
	BitIOWriter w;
	EXPECT_THROW(delta.WriteElement(w), std::bad_optional_access);
}
