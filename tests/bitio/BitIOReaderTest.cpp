/*
 * Tests the bit reader by setting its results against fixed examples with known bits, or against
 * slow versions that take one bit or one 8-bit field at a time. Most checks look at two things
 * together, the value returned and the position afterwards, since a read that gives the right
 * value but stops at the wrong bit spoils whatever is read next. Failing calls are checked for
 * exception type and message, and in many cases for an unmoved position. The random tests use
 * fixed seeds, so a failing round can be repeated.
 */
#include "bitio/BitIOReader.h"
#include "bitio/MalformedDemo.h"
#include "demo/DemoCommandType.h"
#include "support/BitPositionPrinter.h"
#include "support/ExpectThrow.h"
#include "support/ReadPastEnd.h"

#include "DemoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

using namespace demomend;

namespace
{
	// Bit i of the stream, straight from the definition: bit (i mod 8) of byte i / 8.
	uint64_t ReferenceBits(const std::vector<std::byte>& bytes, uint64_t at, unsigned bits)
	{
		uint64_t v = 0;
		for (unsigned i = 0; i < bits; ++i)
		{
			const uint64_t k = at + i;
			// Stream bit k lands at bit i of the result, so the first bit read is the lowest one.
			// Nothing checks the range here: callers must keep at + bits within the vector. A
			// width of 0 gives 0.
			v |= uint64_t((uint8_t(bytes[k / 8]) >> (k % 8)) & 1) << i;
		}
		return v;
	}

	std::vector<std::byte> RandomBytes(size_t n, unsigned seed)
	{
		// The same seed gives the same bytes on every run. The cast keeps the low eight bits of
		// each number drawn.
		std::mt19937 rng(seed);
		std::vector<std::byte> bytes(n);
		for (auto& b : bytes)
			b = static_cast<std::byte>(rng());
		return bytes;
	}

}

TEST(BitIOReader, ReadsLowBitsFirstAcrossBytes)
{
	// 0xB4 is 1011 0100: its low three bits, 100, give 4. The other five, 10110 (22), become the
	// low part of the 9-bit field, and the low four bits of 0x01 follow above them as 1 << 5, so
	// 22 + 32 = 54 = 0x36. Twelve bits are used, which is byte 1, bit 4.
	BitIOReader r = MakeReader({ 0xB4, 0x01 });
	unsigned char a;
	unsigned int b;
	r.Read(a, 3);
	r.Read(b, 9);
	EXPECT_EQ(a, 4);
	EXPECT_EQ(b, 0x036u);
	EXPECT_EQ(r.GetPosition(), BitPosition(1, 4));
}

TEST(BitIOReader, MixedWidthsAndOffsetsMatchTheBitDefinition)
{
	// Random widths from every offset, through to the last bit of the buffer,
	// so that both the word loads and the byte loop near the end are used.
	const std::vector<std::byte> bytes = RandomBytes(64, 1);
	std::mt19937 rng(2);
	for (unsigned start = 0; start < 16; ++start)
	{
		BitIOReader r = MakeReader(bytes);
		r.Seek(FromBits(start), Seek::Set);
		uint64_t at = start;
		while (at < bytes.size() * 8)
		{
			// Widths run from 0 to 64 and are cut to what is left, so the last read ends exactly
			// on the last bit of the buffer. A width of 0 leaves the position alone and the loop
			// simply draws again.
			const unsigned bits = std::min<uint64_t>(rng() % 65, bytes.size() * 8 - at);
			uint64_t v;
			r.Read(v, static_cast<uint8_t>(bits));
			ASSERT_EQ(v, ReferenceBits(bytes, at, bits)) << "at " << at << " bits " << bits;
			at += bits;
			ASSERT_EQ(r.GetPosition().ToBits(), at);
		}
	}
}

TEST(BitIOReader, SixtyFourBitsAtEveryOffsetOfANineByteBuffer)
{
	// From any offset other than 0, 64 bits touch nine bytes, more than one 8-byte load can hold.
	// The furthest read ends at bit 7 + 64 = 71 of 72, so all of them fit.
	const std::vector<std::byte> bytes = RandomBytes(9, 3);
	for (unsigned offset = 0; offset < 8; ++offset)
	{
		BitIOReader r = MakeReader(bytes);
		r.Seek(FromBits(offset), Seek::Set);
		uint64_t v;
		r.Read(v, 64);
		EXPECT_EQ(v, ReferenceBits(bytes, offset, 64)) << "offset " << offset;
	}
}

TEST(BitIOReader, ValuesAreNotSignExtended)
{
	// All ten bits read are ones. If the top one were taken as a sign, the int would be -1 instead
	// of 1023.
	BitIOReader r = MakeReader({ 0xFF, 0x03 });
	int v;
	r.Read(v, 10);
	EXPECT_EQ(v, 1023);
}

TEST(BitIOReader, FloatTakesTheBitPattern)
{
	// The bytes are 0x3FC00000 with the lowest byte first, the IEEE pattern of 1.5. Converting the
	// integer value to float would give a number above a billion instead.
	BitIOReader r = MakeReader({ 0x00, 0x00, 0xC0, 0x3F });
	float f;
	r.Read(f, 32);
	EXPECT_EQ(f, 1.5f);
}

// T and typeName must belong together, because the name is expected inside the exception's
// message. The buffer holds 64 bits, so bits may be at most 64.
template<typename T>
void ExpectReadPastEnd(const char* typeName, uint8_t bits)
{
	// Exactly up to the end succeeds; one more bit fails and leaves the position.
	BitIOReader r = MakeReader({ 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0 });
	r.Seek(FromBits(64 - bits), Seek::Set);
	// The copy is taken before the read, so it still stands where exactly `bits` bits remain.
	// Moving it one bit on makes the same read too long: for 8 bits it starts at 57 and would need
	// bit 65 of 64.
	BitIOReader again = r;
	T v;
	r.Read(v, bits);
	EXPECT_EQ(r.GetPosition(), BitPosition(8, 0));

	again.Seek(FromBits(1), Seek::Cur);
	const BitPosition before = again.GetPosition();
	EXPECT_THROW_MSG(again.Read(v, bits), MalformedDemo, ReadPastEndMessage(typeName));
	EXPECT_EQ(again.GetPosition(), before);
}

TEST(BitIOReader, ReadPastTheEndNamesTheType)
{
	// The expected names are spelled as MSVC spells them, such as "unsigned __int64" for uint64_t
	// and "enum DemoCommandType" with the keyword. They are plain strings, so the messages must
	// read this way with any compiler.
	ExpectReadPastEnd<unsigned char>("unsigned char", 8);
	ExpectReadPastEnd<char>("char", 8);
	ExpectReadPastEnd<unsigned short>("unsigned short", 16);
	ExpectReadPastEnd<short>("short", 16);
	ExpectReadPastEnd<unsigned int>("unsigned int", 32);
	ExpectReadPastEnd<int>("int", 32);
	ExpectReadPastEnd<uint64_t>("unsigned __int64", 64);
	ExpectReadPastEnd<float>("float", 32);
	ExpectReadPastEnd<DemoCommandType>("enum DemoCommandType", 8);
}

TEST(BitIOReader, PeekDoesNotMoveAndChecksTheRange)
{
	BitIOReader r = MakeReader({ 0xAB, 0xCD });
	unsigned char v;
	r.Peek(v, BitPosition(1), 8);
	EXPECT_EQ(v, 0xCD);
	EXPECT_EQ(r.GetPosition(), BitPosition(0));
	std::byte b;
	// Eight bits from bit 4 take the high half of 0xAB as the low half of the result and the low
	// half of 0xCD as its high half, giving 0xDA.
	r.Peek(b, FromBits(4), 8);
	EXPECT_EQ(b, std::byte{ 0xDA });
	// Bits 9 to 16 would be needed, and the two bytes end after bit 15.
	EXPECT_THROW_MSG(r.Peek(v, FromBits(9), 8), MalformedDemo, PeekPastEndMessage("unsigned char"));
	char c;
	// Even a peek of no bits is refused when its position lies outside the range. Read differs
	// here: a zero-width Read past the end succeeds.
	EXPECT_THROW_MSG(r.Peek(c, BitPosition(3), 0), MalformedDemo, PeekPastEndMessage("char"));
}

TEST(BitIOReader, ReadBytesAndPeekBytes)
{
	// Starting at bit 4, each result joins the high half of one byte to the low half of the next:
	// 1 and 2 make 0x21, 3 and 4 make 0x43, 5 and 6 make 0x65. Three bytes from bit 4 end at bit
	// 28, which is byte 3, bit 4.
	BitIOReader r = MakeReader({ 0x10, 0x32, 0x54, 0x06 });
	r.Seek(FromBits(4), Seek::Set);
	std::byte peeked[3];
	r.PeekBytes(peeked, 3);
	EXPECT_EQ(peeked[0], std::byte{ 0x21 });
	EXPECT_EQ(peeked[2], std::byte{ 0x65 });
	EXPECT_EQ(r.GetPosition(), FromBits(4));

	char read[3];
	r.ReadBytes(read, 3);
	EXPECT_EQ(uint8_t(read[1]), 0x43);
	EXPECT_EQ(r.GetPosition(), BitPosition(3, 4));

	r.Seek(FromBits(4), Seek::Set);
	// Only 28 bits remain and four bytes need 32. Both calls report the peek message, each with
	// its own element type, and the position must stay at bit 4 for both.
	EXPECT_THROW_MSG(r.ReadBytes(read, 4), MalformedDemo, PeekPastEndMessage("char"));
	EXPECT_THROW_MSG(r.PeekBytes(peeked, 4), MalformedDemo, PeekPastEndMessage("enum std::byte"));
	EXPECT_EQ(r.GetPosition(), FromBits(4));
}

// Byte runs off a byte boundary against the same bytes read one 8-bit field
// at a time, for runs that end right at the end of the range and short of it.
TEST(BitIOReader, ByteRunsAgreeWithByteFields)
{
	std::vector<std::byte> bytes(48);
	for (size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = std::byte(i * 37 + 11);
	const BitIOReader whole = MakeReader(bytes);
	for (unsigned offset = 1; offset < 8; ++offset)
	{
		for (size_t count = 0; count < 47; ++count)
		{
			BitIOReader r = whole;
			r.Seek(BitPosition(0, uint8_t(offset)), Seek::Set);
			std::vector<uint8_t> expected;
			// The reference starts from a copy, so it advances without moving r. Its final
			// position later shows where ReadBytes has to stop.
			BitIOReader fields = r;
			for (size_t i = 0; i < count; ++i)
				expected.push_back(uint8_t(fields.ReadUBits(8)));

			// With a count of 0 the vectors are empty and data() may be null, so both calls must
			// cope with an empty run. The peek comes first on purpose: if it moved the position,
			// the read after it would return different bytes.
			std::vector<uint8_t> peeked(count), read(count);
			r.PeekBytes(reinterpret_cast<std::byte*>(peeked.data()), count);
			EXPECT_EQ(peeked, expected) << offset << " " << count;
			r.ReadBytes(reinterpret_cast<char*>(read.data()), count);
			EXPECT_EQ(read, expected) << offset << " " << count;
			EXPECT_EQ(r.GetPosition(), fields.GetPosition());
		}
	}
}

TEST(BitIOReader, ReadString)
{
	struct Case
	{
		std::string bytes;
		size_t maxChars;
		std::string expected;
		BitPosition after;
	};
	const std::string longText(300, 'x');
	// The limit counts a place for the terminator: limit 3 on "abc" returns "ab" and stops at byte
	// 2, with the c unread. Limit 256 takes 255 of the 300 characters and no zero, while the
	// larger limits take all 300 and the zero, ending at byte 301.
	const Case cases[] = {
		{ std::string("abc\0d", 5), 256, "abc", BitPosition(4) },
		{ std::string("abc\0d", 5), 3, "ab", BitPosition(2) },
		{ std::string("\0abc", 4), 256, "", BitPosition(1) },
		{ longText + '\0', 256, std::string(255, 'x'), BitPosition(255) },
		{ longText + '\0', 4096, longText, BitPosition(301) },
		{ longText + '\0', BitIOReader::NoLimit, longText, BitPosition(301) },
	};
	for (const Case& c : cases)
	{
		BitIOReader r = MakeReader(ToBytes(c.bytes));
		EXPECT_EQ(r.ReadString(c.maxChars), c.expected) << c.maxChars;
		EXPECT_EQ(r.GetPosition(), c.after) << c.maxChars;
	}
}

TEST(BitIOReader, ReadStringErrors)
{
	// A limit below 2 leaves no place for even one character beside the terminator. That is the
	// caller's mistake, so it raises std::invalid_argument and not MalformedDemo.
	for (size_t maxChars : { size_t(0), size_t(1) })
	{
		BitIOReader r = MakeReader(ToBytes(std::string("abc\0", 4)));
		EXPECT_THROW_MSG(r.ReadString(maxChars), std::invalid_argument,
			"maxChars must be at least 2 (leave room for null terminator)");
	}
	BitIOReader unterminated = MakeReader(ToBytes("abc"));
	EXPECT_THROW_MSG(unterminated.ReadString(256), MalformedDemo, ReadPastEndMessage("char"));
}

namespace
{
	// ReadString as a definition: blocks of up to 256 bytes, each holding at
	// most 255 characters, read one 8-bit field at a time.
	std::string ReferenceString(BitIOReader& r, size_t maxChars)
	{
		std::string result;
		for (size_t remaining = maxChars;;)
		{
			const size_t len = std::min<size_t>(remaining, 256);
			bool terminated = false;
			// The last place of each block is kept for a terminator, so a block stores len - 1
			// characters. A limit of 257 therefore gives 255 characters, as 256 does: the second
			// block has a length of 1 and stores nothing. A limit of 700 gives 255 + 255 + 187 =
			// 697.
			for (size_t stored = 0; stored + 1 < len; ++stored)
			{
				char c;
				r.Read(c, 8);
				if (c == 0)
				{
					terminated = true;
					break;
				}
				result.push_back(c);
			}
			// When remaining equals len this was the last block. It is full, so the string ends
			// here without reading a terminator, and the next read starts at the character that
			// did not fit.
			if (terminated || remaining == len)
				return result;
			remaining -= len;
		}
	}
}

// The string reads take up to eight characters at once: they must stop, and
// fail, exactly where the character-by-character definition does, at any bit
// offset, with zero bytes anywhere and ranges ending inside the string.
TEST(BitIOReader, ReadStringMatchesCharacterByCharacterReads)
{
	std::mt19937 rng(4242);
	for (int round = 0; round < 3000; ++round)
	{
		const size_t bytes = 1 + rng() % 600;
		// The range below ends at bit bytes * 8 at the latest, so the extra byte always lies
		// beyond it. A string read that runs past its range would find data there, and the
		// comparison would show it.
		std::vector<std::byte> data(bytes + 1);
		for (auto& b : data)
			b = static_cast<std::byte>(rng() % 5 == 0 ? 0 : 1 + rng() % 255);
		// Mostly long strings: zeros only now and then.
		if (round % 3 != 0)
			for (auto& b : data)
				if (b == std::byte{ 0 } && rng() % 8 != 0)
					b = std::byte{ 'z' };
		const unsigned offset = rng() % 8;
		// The end can equal the offset, which makes an empty range, and it need not fall on a
		// whole character. Since bytes is at least 1 and offset at most 7, the subtraction cannot
		// wrap.
		const uint64_t end = offset + rng() % (bytes * 8 - offset + 1);
		// Every fourth round reads without a limit. The others use 2 to 701, where 2 is the
		// smallest limit ReadString accepts, so strings of one, two and three blocks occur.
		const size_t maxChars = round % 4 == 0 ? BitIOReader::NoLimit : 2 + rng() % 700;
		const BitIOReader range = MakeReader(data).SubReader(FromBits(offset), FromBits(end));

		BitIOReader fast = range, slow = range;
		std::string fastText, slowText, fastError, slowError;
		try
		{
			fastText = fast.ReadString(maxChars);
		}
		catch (const std::exception& e)
		{
			fastError = e.what();
		}
		try
		{
			slowText = ReferenceString(slow, maxChars);
		}
		catch (const std::exception& e)
		{
			slowError = e.what();
		}
		// After an exception both texts are still empty, so the text check holds too. The position
		// is compared even then: a failed read must stop at the same character as the slow one.
		ASSERT_EQ(fastError, slowError) << "round " << round;
		ASSERT_EQ(fastText, slowText) << "round " << round;
		ASSERT_EQ(fast.GetPosition(), slow.GetPosition()) << "round " << round;
	}
}

// A string read into a caller's room gives what an unlimited ReadString
// gives wherever it reads one (a string that ends within the room, in a
// range that holds the room and the byte after it), and otherwise nothing,
// without moving: at any bit offset, for strings shorter than, as long as
// and longer than the room, and ranges ending inside or just past them.
TEST(BitIOReader, TryReadStringIntoAgreesWithReadString)
{
	std::mt19937 rng(977);
	size_t read = 0, declined = 0;
	for (int round = 0; round < 4000; ++round)
	{
		const size_t room = 1 + rng() % 40;
		// Lengths run from 0 to room + 8, so some strings exactly fill the room or overflow it.
		// The characters are drawn from 1 to 255, which makes the zero at index `length` the first
		// one.
		const size_t length = rng() % (room + 10);
		std::vector<std::byte> data(length + 1 + rng() % (room + 20), std::byte{ 0 });
		for (size_t i = 0; i < length; ++i)
			data[i] = static_cast<std::byte>(1 + rng() % 255);
		const unsigned offset = rng() % 8;
		// Shifted up by the offset: the string starts at bit `offset`.
		std::vector<std::byte> shifted(data.size() + 1, std::byte{ 0 });
		for (size_t i = 0; i < data.size(); ++i)
		{
			// Each byte is split over two: with offset 3, 0xB4 leaves 0xA0 in this byte and its
			// top three bits, 5, go to the bottom of the next. That is why shifted has one byte
			// more than data.
			shifted[i] |= data[i] << offset;
			shifted[i + 1] |= offset ? data[i] >> (8 - offset) : std::byte{ 0 };
		}
		// The end is never before the string's terminator: shifted has at least length + 2 bytes,
		// which covers offset + (length + 1) * 8 bits. The unlimited ReadString used for
		// comparison below therefore always finds its zero.
		const uint64_t end = std::min<uint64_t>(shifted.size() * 8, offset + (length + 1) * 8 + rng() % ((room + 12) * 8));
		const BitIOReader range = MakeReader(shifted).SubReader(FromBits(offset), FromBits(end));

		BitIOReader into = range;
		std::vector<char> out(room + 8, '#');
		const size_t got = into.TryReadStringInto(out.data(), room);
		// Declining is accepted if the string has at least `room` characters or fewer than room +
		// 9 whole bytes remain. With room 10 and a length of 4, a range of 18 bytes may be
		// declined, but one of 19 must be read.
		if (got == BitIOReader::NoString)
		{
			ASSERT_EQ(into.GetPosition(), range.GetPosition()) << "round " << round;
			++declined;
			// Declined only where a string does not end within the room, or
			// the range does not hold the room and the byte after it.
			ASSERT_TRUE(length >= room || range.RemainingBits() / 8 < room + 9) << "round " << round;
			continue;
		}
		BitIOReader plain = range;
		const std::string expected = plain.ReadString(BitIOReader::NoLimit);
		ASSERT_EQ(std::string(out.data(), got), expected) << "round " << round;
		ASSERT_EQ(into.GetPosition(), plain.GetPosition()) << "round " << round;
		++read;
	}
	// Both counts must be well above zero, or a change to the random sizes could leave one of the
	// two outcomes hardly tested without any check failing.
	EXPECT_GT(read, 500u);
	EXPECT_GT(declined, 500u);
}

TEST(BitIOReader, VarInt32)
{
	struct Case
	{
		std::vector<std::byte> bytes;
		uint32_t value;
		uint64_t consumed;
	};
	// Each byte adds seven bits, lowest first: 0xAC gives 44 and 0x02 gives 2 << 7 = 256, together
	// 300. Only four bits of a fifth byte fit in 32, so 0x81 there adds 1 << 28. For 0x80 0x00 the
	// value is 0, whose shortest form is one byte, so the position ends at byte 1, in front of the
	// 0x00.
	const Case cases[] = {
		{ ToBytes({ 0xAC, 0x02 }), 300, 2 },
		{ ToBytes({ 0x00 }), 0, 1 },
		{ ToBytes({ 0x7F, 0xFF }), 127, 1 },
		{ ToBytes({ 0xFF, 0xFF, 0xFF, 0xFF, 0x0F }), 0xFFFFFFFFu, 5 },
		// A fifth byte with its continuation bit set still ends the value.
		{ ToBytes({ 0x80, 0x80, 0x80, 0x80, 0x81, 0x05 }), 0x10000000u, 5 },
		// Non-minimal: consumed as long as the minimal encoding would be.
		{ ToBytes({ 0x80, 0x00 }), 0, 1 },
	};
	for (const Case& c : cases)
	{
		BitIOReader r = MakeReader(c.bytes);
		EXPECT_EQ(r.PeekVarInt32(), c.value);
		EXPECT_EQ(r.GetPosition(), BitPosition(0));
		EXPECT_EQ(r.ReadVarInt32(), c.value);
		EXPECT_EQ(r.GetPosition(), BitPosition(c.consumed));
	}

	// Both bytes announce another one, so the third lies past the end. The error carries the peek
	// message although the call is a read.
	BitIOReader truncated = MakeReader({ 0x80, 0x80 });
	EXPECT_THROW_MSG(truncated.ReadVarInt32(), MalformedDemo, PeekPastEndMessage("unsigned char"));
}

TEST(BitIOReader, BitCoordAndAngle)
{
	{
		// Both flags, for an integer and a fraction part, are 0. The value is then 0 and no sign
		// bit follows, so only two bits are used.
		BitIOReader r = MakeReader({ 0x00 });
		EXPECT_EQ(r.ReadBitCoord(), 0.0f);
		EXPECT_EQ(r.GetPosition(), FromBits(2));
	}
	{
		// int flag 1, fraction flag 1, sign 1, integer field 0, fraction field 16.
		uint64_t bits = 0b1 | 0b1 << 1 | 0b1 << 2 | uint64_t(0) << 3 | uint64_t(16) << 17;
		std::vector<std::byte> bytes(3);
		for (int i = 0; i < 3; ++i)
			bytes[i] = static_cast<std::byte>(bits >> (8 * i));
		// The integer part is stored less one, so field 0 means 1, and the fraction counts in
		// 32nds, so 16 means 0.5. With the sign set that is -1.5. The width is 3 + 14 + 5 = 22
		// bits.
		BitIOReader r = MakeReader(bytes);
		EXPECT_EQ(r.ReadBitCoord(), -1.5f);
		EXPECT_EQ(r.GetPosition(), FromBits(22));
	}
	{
		BitIOReader r = MakeReader({ 0x01 });
		EXPECT_THROW_MSG(r.ReadBitCoord(), MalformedDemo, ReadPastEndMessage("unsigned __int64"));
	}
	{
		// The 16 bits hold 0x4000 = 16384, a quarter of 65536, and so a quarter of 360 degrees.
		BitIOReader r = MakeReader({ 0x00, 0x40 });
		EXPECT_EQ(r.ReadBitAngle(), 90.0f);
		BitIOReader shortAngle = MakeReader({ 0x00 });
		EXPECT_THROW_MSG(shortAngle.ReadBitAngle(), MalformedDemo, ReadPastEndMessage("unsigned int"));
	}
}

TEST(BitIOReader, SubReader)
{
	BitIOReader r = MakeReader({ 0x01, 0x02, 0x03, 0x04 });
	// A sub-reader keeps the positions of the whole buffer: it begins at byte 1, not at 0. After
	// its two bytes one more bit must fail, although the buffer itself goes on with 0x04.
	BitIOReader sub = r.SubReader(BitPosition(1), BitPosition(3));
	EXPECT_EQ(sub.StartPosition(), BitPosition(1));
	EXPECT_EQ(sub.GetPosition(), BitPosition(1));
	unsigned short v;
	sub.Read(v, 16);
	EXPECT_EQ(v, 0x0302);
	EXPECT_THROW_MSG(sub.Read(v, 1), MalformedDemo, ReadPastEndMessage("unsigned short"));
	EXPECT_EQ(r.GetPosition(), BitPosition(0));

	BitIOReader empty = r.SubReader(BitPosition(2), BitPosition(2));
	unsigned char b;
	EXPECT_THROW_MSG(empty.Read(b, 1), MalformedDemo, ReadPastEndMessage("unsigned char"));

	// The three refusals are a start after the end, a start before the sub-reader's own first
	// byte, and an end one bit past the four bytes.
	EXPECT_THROW_MSG(r.SubReader(BitPosition(2), BitPosition(1)), MalformedDemo,
		"startPos must be in the range [0, endPos]");
	EXPECT_THROW_MSG(sub.SubReader(BitPosition(0), BitPosition(2)), MalformedDemo,
		"startPos must be in the range [StartPosition(), endPos]");
	EXPECT_THROW_MSG(r.SubReader(BitPosition(1), BitPosition(4, 1)), MalformedDemo,
		"endPos must be in the range [startPos, EndPosition()]");
}

TEST(BitIOReader, SeekErrors)
{
	struct Case
	{
		const char* name;
		std::function<void(BitIOReader&)> seek;
		const char* message;
	};
	const Case invalid[] = {
		{ "Set below start", [](BitIOReader& r) { r.Seek(BitPosition(0), Seek::Set); },
			"Attempted to seek beyond the start" },
		{ "Set beyond end", [](BitIOReader& r) { r.Seek(BitPosition(3, 1), Seek::Set); },
			"Attempted to seek beyond the end" },
		{ "Set backwards", [](BitIOReader& r) { r.Seek(BitPosition(1), Seek::Set, true); },
			"backwards mode not valid for Seek::Set" },
		{ "Cur beyond end", [](BitIOReader& r) { r.Seek(FromBits(14), Seek::Cur); },
			"Attempted to seek beyond the end" },
		{ "End backwards", [](BitIOReader& r) { r.Seek(BitPosition(0), Seek::End, true); },
			"backwards mode not valid for Seek::End" },
		{ "Start backwards", [](BitIOReader& r) { r.Seek(BitPosition(0), Seek::Start, true); },
			"backwards mode not valid for Seek::Start" },
		{ "bad seekDir", [](BitIOReader& r) { r.Seek(BitPosition(0), static_cast<Seek>(7)); },
			"seekDir was not Seek::Set, Seek::Cur, Seek::End, or Seek::Start." },
		{ "-3 Set", [](BitIOReader& r) { r.Seek(int64_t(-3), Seek::Set); }, "backwards mode not valid for Seek::Set" },
		{ "-3 End", [](BitIOReader& r) { r.Seek(int64_t(-3), Seek::End); }, "backwards mode not valid for Seek::End" },
		{ "-3 Start", [](BitIOReader& r) { r.Seek(int64_t(-3), Seek::Start); },
			"backwards mode not valid for Seek::Start" },
		{ "-3 bad seekDir", [](BitIOReader& r) { r.Seek(int64_t(-3), static_cast<Seek>(9)); },
			"seekDir was not Seek::Set, Seek::Cur, Seek::End, or Seek::Start." },
	};
	// The range covers bits 8 to 24 and each case starts at bit 11. Thirteen bits remain, so
	// moving on by 14 is one too many; Set to byte 3, bit 1 is likewise one bit past the end. A
	// negative distance counts as backwards mode, so -3 gives the same messages as the flag.
	const BitIOReader base = MakeReader({ 1, 2, 3, 4 }).SubReader(BitPosition(1), BitPosition(3));
	for (const Case& c : invalid)
	{
		BitIOReader r = base;
		r.Seek(FromBits(3), Seek::Cur);
		const BitPosition before = r.GetPosition();
		SCOPED_TRACE(c.name);
		// Beyond the data is the data's fault; a mode that does not fit is
		// the caller's.
		if (std::string(c.message).rfind("Attempted to seek", 0) == 0)
			EXPECT_THROW_MSG(c.seek(r), MalformedDemo, c.message);
		else
			EXPECT_THROW_MSG(c.seek(r), std::invalid_argument, c.message);
		EXPECT_EQ(r.GetPosition(), before) << c.name;
	}

	BitIOReader r = MakeReader({ 1, 2 });
	r.Seek(FromBits(3), Seek::Set);
	// These targets fall below bit 0 of the buffer, not just below the start of a range, and have
	// a message of their own: 3 - 8, 3 - 4 and, counted back from the end, 16 - 24.
	EXPECT_THROW_MSG(r.Seek(FromBits(8), Seek::Cur, true), MalformedDemo, "Negative BitPositions are not supported");
	EXPECT_THROW_MSG(r.Seek(int64_t(-4), Seek::Cur), MalformedDemo, "Negative BitPositions are not supported");
	EXPECT_THROW_MSG(r.Seek(BitPosition(3), Seek::End), MalformedDemo, "Negative BitPositions are not supported");
	EXPECT_EQ(r.GetPosition(), FromBits(3));
}

TEST(BitIOReader, SeekMoves)
{
	// The range covers bits 8 to 32. Start counts from its first bit, 8 + 10 = 18, and Cur from
	// the position, 18 - 3 = 15 and then 20. End counts back from the last bit, 32 - 4 = 28, while
	// Set takes a position in the whole buffer.
	BitIOReader r = MakeReader({ 1, 2, 3, 4 }).SubReader(BitPosition(1), BitPosition(4));
	r.Seek(FromBits(10), Seek::Start);
	EXPECT_EQ(r.GetPosition(), BitPosition(2, 2));
	r.Seek(int64_t(-3), Seek::Cur);
	EXPECT_EQ(r.GetPosition(), BitPosition(1, 7));
	r.Seek(int64_t(5), Seek::Cur);
	EXPECT_EQ(r.GetPosition(), BitPosition(2, 4));
	r.Seek(FromBits(4), Seek::End);
	EXPECT_EQ(r.GetPosition(), BitPosition(3, 4));
	r.Seek(BitPosition(2), Seek::Set);
	EXPECT_EQ(r.GetPosition(), BitPosition(2));
}

TEST(BitIOReader, UncheckedSeekPastTheEndLeavesNothingToRead)
{
	BitIOReader r = MakeReader({ 1, 2 });
	// Unlike Set and Cur, a Start seek past the end is not refused. The remaining count must then
	// be 0 and not a wrapped, huge number, or the reads below would run outside the buffer.
	r.Seek(BitPosition(100, 3), Seek::Start);
	EXPECT_EQ(r.RemainingBits(), 0u);
	unsigned char v;
	EXPECT_THROW_MSG(r.Read(v, 1), MalformedDemo, ReadPastEndMessage("unsigned char"));
	char bytes[1];
	EXPECT_THROW(r.ReadBytes(bytes, 1), MalformedDemo);
	EXPECT_THROW(r.ReadString(256), MalformedDemo);
	EXPECT_THROW(r.PeekVarInt32(), MalformedDemo);
	r.Read(v, 0); // reads no byte at all
	EXPECT_EQ(v, 0);
}

TEST(BitIOReader, GetPtrNeedsByteAlignment)
{
	BitIOReader r = MakeReader({ 1, 2, 3, 4, 5, 6 });
	// Byte 5, bit 1 has no address of its own, so GetPtr raises std::logic_error. On a byte
	// boundary it points at the byte to be read next.
	r.Seek(BitPosition(5, 1), Seek::Set);
	EXPECT_THROW_MSG(r.GetPtr(), std::logic_error, "BitIOReader must be byte-aligned to call GetPtr()");
	r.Seek(BitPosition(5), Seek::Set);
	EXPECT_EQ(*r.GetPtr(), std::byte{ 6 });
}

TEST(BitIOReader, CopiesShareTheBufferAndMoveIndependently)
{
	BitIOReader r = MakeReader({ 0x11, 0x22 });
	BitIOReader copy = r;
	unsigned char v;
	copy.Read(v, 8);
	EXPECT_EQ(r.GetPosition(), BitPosition(0));
	// Copying a reader shares the data and duplicates only the position, so the copy's read leaves
	// r at 0.
	EXPECT_EQ(copy.GetSharedData(), r.GetSharedData());
}
