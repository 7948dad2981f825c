/*
 * Reads demo headers from byte buffers and writes them back, checking that no byte changes, that
 * fields sit at fixed offsets and that short input throws. Written turns a header into bytes
 * through DemoBuilder, so comparing its result with the input tests reading and writing together.
 */
#include "bitio/BitIOWriter.h"
#include "bitio/MalformedDemo.h"
#include "demo/DemoHeader.h"
#include "support/ExpectThrow.h"
#include "support/ReadPastEnd.h"

#include "DemoBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

using namespace demomend;

namespace
{
	std::vector<std::byte> Written(const DemoHeader& header)
	{
		DemoBuilder b;
		b.Header(header);
		return b.Bytes();
	}
}

TEST(DemoHeader, ZeroHeaderRoundTrips)
{
	const std::vector<std::byte> zeros(DemoHeader::Size);
	BitIOReader r = MakeReader(zeros);
	DemoHeader h;
	h.ReadElement(r);
	EXPECT_EQ(r.GetPosition(), BitPosition(DemoHeader::Size));
	EXPECT_EQ(Written(h), zeros);
}

TEST(DemoHeader, EveryByteIsCarried)
{
	// Random content: arrays with bytes after their first zero, and a float
	// field holding a signalling NaN pattern, which must survive unchanged.
	std::mt19937 rng(5);
	std::vector<std::byte> bytes(DemoHeader::Size);
	for (auto& b : bytes)
		b = static_cast<std::byte>(rng());
	// Offset 19 is the fourth byte of m_Text1, which starts at 16, after the 8-byte stamp and two
	// 4-byte numbers.
	bytes[8 + 8 + 3] = std::byte{ 0 };
	const uint32_t nan = 0x7f800001;
	std::memcpy(bytes.data() + 8 + 8 + 4 * 260, &nan, 4);

	BitIOReader r = MakeReader(bytes);
	DemoHeader h;
	h.ReadElement(r);
	// Compared as bits because a NaN is unequal even to itself, so comparing floats would fail
	// although the pattern survived.
	EXPECT_EQ(std::bit_cast<uint32_t>(h.PlaybackTime()), nan);
	EXPECT_EQ(h.m_Text1[3], 0);
	EXPECT_EQ(Written(h), bytes);

	// CreateNew must give an all-zero header, not a copy of the filled one it is called on.
	std::unique_ptr<IStreamElement> fresh(h.CreateNew());
	EXPECT_EQ(Written(static_cast<const DemoHeader&>(*fresh)), std::vector<std::byte>(DemoHeader::Size));
}

TEST(DemoHeader, FieldsInFileOrder)
{
	DemoHeader h = DemoBuilder::SampleHeader();
	const std::vector<std::byte> bytes = Written(h);
	ASSERT_EQ(bytes.size(), DemoHeader::Size);
	auto u32 = [&](size_t at) {
		uint32_t v;
		std::memcpy(&v, bytes.data() + at, 4);
		return v;
	};
	EXPECT_EQ(std::memcmp(bytes.data(), h.Stamp().data(), h.Stamp().size()), 0);
	EXPECT_EQ(u32(8), h.DemoProtocol());
	EXPECT_EQ(u32(12), h.NetworkProtocol());
	EXPECT_EQ(std::memcmp(bytes.data() + 16 + 3 * 260, h.m_Text4.data(), 260), 0);
	EXPECT_EQ(u32(1056), std::bit_cast<uint32_t>(h.PlaybackTime()));
	EXPECT_EQ(u32(1060), h.PlaybackTicks());
	EXPECT_EQ(u32(1064), h.PlaybackFrames());
	EXPECT_EQ(u32(1068), h.SignonLength());
	EXPECT_EQ(DemoHeader::SignonLengthOffset, 1068u);
}

TEST(DemoHeader, ReadsFromAnUnalignedPosition)
{
	const DemoHeader h = DemoBuilder::SampleHeader();
	DemoBuilder b;
	// Three leading bits put each field off a byte boundary, as the header's own fields are whole
	// bytes.
	b.RawBits(5, 3).Header(h);
	BitIOReader r(b.SharedBytes(), b.Size());
	r.Seek(FromBits(3), Seek::Set);
	DemoHeader back;
	back.ReadElement(r);
	EXPECT_EQ(back.m_Text3, h.m_Text3);
	EXPECT_EQ(back.SignonLength(), h.SignonLength());
	EXPECT_EQ(back.PlaybackTime(), h.PlaybackTime());
}

TEST(DemoHeader, ShortFileStopsAtTheFirstFieldThatDoesNotFit)
{
	const std::string peekChar = "void __cdecl BitIOReader::Peek<char,void>(char &,const class BitPosition &,unsigned "
								 "char) const: Attempted to peek beyond the end";
	struct Case
	{
		size_t size;
		std::string message;
	};
	// 7 is one byte short of the stamp, 8 leaves nothing for the first number, 300 ends inside the
	// second text (bytes 276 to 535), 1056 is where the float starts, and 1071 lacks the last byte
	// of the final number.
	const Case cases[] = {
		{ 0, peekChar },
		{ 7, peekChar },
		{ 8, ReadPastEndMessage("unsigned int") },
		{ 300, peekChar },
		{ 1056, ReadPastEndMessage("float") },
		{ 1071, ReadPastEndMessage("unsigned int") },
	};
	const std::vector<std::byte> full = Written(DemoBuilder::SampleHeader());
	for (const Case& c : cases)
	{
		BitIOReader r = MakeReader(std::span(full).first(c.size));
		DemoHeader h;
		SCOPED_TRACE(c.size);
		EXPECT_THROW_MSG(h.ReadElement(r), MalformedDemo, c.message);
	}
}
