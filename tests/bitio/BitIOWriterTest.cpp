#include "bitio/BitIOWriter.h"
#include "bitio/MalformedDemo.h"
#include "support/BitPositionPrinter.h"
#include "support/ExpectThrow.h"

#include "DemoBuilder.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace demomend;

namespace
{
	std::vector<uint8_t> WrittenBytes(const BitIOWriter& w)
	{
		const std::byte* data = w.GetSharedData()->m_Data;
		const uint64_t n = w.Size().BytesCeil();
		std::vector<uint8_t> out;
		for (uint64_t i = 0; i < n; ++i)
			out.push_back(uint8_t(data[i]));
		return out;
	}

	using Bytes = std::vector<uint8_t>;
}

TEST(BitIOWriter, MirrorsTheReaderExampleAndPads)
{
	BitIOWriter w;
	EXPECT_EQ(w.Write<unsigned char>(4, 3), 3);
	EXPECT_EQ(w.Write<unsigned int>(0x036, 9), 9);
	EXPECT_EQ(w.GetPosition(), BitPosition(1, 4));
	EXPECT_EQ(WrittenBytes(w), (Bytes{ 0xB4, 0x01 }));
	w.PadToByte();
	EXPECT_EQ(w.Size(), BitPosition(2));
	EXPECT_EQ(WrittenBytes(w), (Bytes{ 0xB4, 0x01 }));
	w.PadToByte(); // already whole bytes: nothing more
	EXPECT_EQ(w.EndPosition(), BitPosition(2));
}

TEST(BitIOWriter, WidthChecks)
{
	BitIOWriter w;
	EXPECT_THROW_MSG(w.Write<unsigned char>(1, 9), std::invalid_argument, "bits must be in the range [0, sizeof(T) * 8]");
	EXPECT_EQ(w.GetPosition(), BitPosition(0));
	EXPECT_EQ(w.Write<unsigned int>(0xFFFFFFFFu, 32), 32);
	EXPECT_EQ(w.Write<uint64_t>(0x0123456789ABCDEFull, 64), 64);
	std::byte dst[2]{};
	const uint8_t src = 1;
	EXPECT_THROW_MSG(BitIOWriter::WriteBits(dst, &src, FromBits(1), 8), std::invalid_argument,
		"writeBitOffset must be in the range [0, 7]");
}

TEST(BitIOWriter, MixedWidthsAndOffsetsReadBack)
{
	// Random values of random widths, past several growths of the buffer,
	// read back with the reader.
	std::mt19937_64 rng(7);
	struct Field
	{
		uint64_t value;
		unsigned bits;
	};
	std::vector<Field> fields;
	BitIOWriter w;
	for (int i = 0; i < 5000; ++i)
	{
		const unsigned bits = rng() % 65;
		const uint64_t value = bits == 64 ? rng() : rng() & ((uint64_t(1) << bits) - 1);
		fields.push_back({ value, bits });
		w.WriteUBits(value, bits);
	}
	w.Seek(FromBits(0), Seek::Start);
	for (const Field& f : fields)
	{
		uint64_t v;
		w.Read(v, static_cast<uint8_t>(f.bits));
		ASSERT_EQ(v, f.value) << f.bits;
	}
	EXPECT_EQ(w.GetPosition(), w.EndPosition());
}

TEST(BitIOWriter, GrowsGeometricallyAndKeepsEarlierBytes)
{
	BitIOWriter w;
	EXPECT_EQ(w.GetCapacity(), 64u);
	for (int i = 0; i < 64; ++i)
		w.Write<unsigned char>(static_cast<unsigned char>(i));
	EXPECT_EQ(w.GetCapacity(), 64u);
	w.Write<unsigned char>(64);
	EXPECT_EQ(w.GetCapacity(), 130u);
	const Bytes bytes = WrittenBytes(w);
	ASSERT_EQ(bytes.size(), 65u);
	for (int i = 0; i < 65; ++i)
		EXPECT_EQ(bytes[i], i);
}

TEST(BitIOWriter, ReserveKeepsWhatWasWrittenAndZeroesTheRest)
{
	BitIOWriter w;
	w.Write<unsigned char>(0xAB);
	w.WriteUBits(0x5, 3); // the end is inside byte 1
	BitIOWriter copy = w;

	w.Reserve(32); // no more than it has: nothing changes
	EXPECT_EQ(w.GetCapacity(), 64u);

	w.Reserve(100000);
	EXPECT_EQ(w.GetCapacity(), 100000u);
	EXPECT_EQ(copy.GetSharedData()->m_Data, w.GetSharedData()->m_Data);
	EXPECT_EQ(WrittenBytes(w), (Bytes{ 0xAB, 0x05 }));

	// Writing on fills the reserved room without growing, from where it was.
	for (int i = 0; i < 5000; ++i)
		w.WriteUBits(uint64_t(i), 13);
	EXPECT_EQ(w.GetCapacity(), 100000u);
	w.Seek(FromBits(0), Seek::Start);
	unsigned char first;
	w.Read(first, 8);
	EXPECT_EQ(first, 0xAB);
	EXPECT_EQ(w.ReadUBits(3), 5u);
	for (int i = 0; i < 5000; ++i)
		ASSERT_EQ(w.ReadUBits(13), uint64_t(i)) << "value " << i;

	// A write far past the end (beyond the stretch zeroed ahead) leaves zero
	// bits between: the rest of the room reads as zeroes.
	const BitPosition gapStart = w.EndPosition();
	w.Seek(BitPosition(w.GetCapacity() - 1, 0), Seek::Start);
	w.WriteUBits(1, 1);
	EXPECT_EQ(w.GetCapacity(), 100000u);
	w.Seek(gapStart, Seek::Set);
	while (w.RemainingBits() > 1)
		ASSERT_EQ(w.ReadUBits(1), 0u) << "bit " << w.GetPosition().ToBits();
	EXPECT_EQ(w.ReadUBits(1), 1u);
}

TEST(BitIOWriter, AReserveThatReusesAnEarlierWritersBlockStartsFromZeroes)
{
	// A pass's output block is kept for the thread's next pass: none of the
	// bits the first writer left may show through in the second's output.
	std::thread([] {
		constexpr size_t Size = size_t(2) << 20;
		{
			BitIOWriter first;
			first.Reserve(Size);
			const std::vector<std::byte> ones(Size, std::byte{ 0xFF });
			first.WriteBytes(ones.data(), ones.size());
		}
		BitIOWriter second;
		second.WriteUBits(0x5, 3);
		second.Reserve(Size - 1000);
		EXPECT_EQ(second.GetCapacity(), Size); // the first writer's block
		for (int i = 0; i < 1000; ++i)
			second.WriteUBits(0, 7);
		const std::vector<uint8_t> bytes = WrittenBytes(second);
		ASSERT_EQ(bytes.size(), (3 + 7000 + 7) / 8u);
		EXPECT_EQ(bytes[0], 0x05);
		for (size_t i = 1; i < bytes.size(); ++i)
			ASSERT_EQ(bytes[i], 0u) << "byte " << i;

		// Nor past what it wrote: bits skipped by a seek beyond the end, up
		// to the last byte of the block, and bits around an unaligned run.
		second.Seek(BitPosition(Size - 1, 5), Seek::Start);
		second.WriteUBits(0, 2);
		second.Seek(BitPosition(Size / 2, 3), Seek::Start);
		second.WriteUBits(0, 1);
		const std::vector<uint8_t> all = WrittenBytes(second);
		ASSERT_EQ(all.size(), Size);
		for (size_t i = 1; i < all.size(); ++i)
			ASSERT_EQ(all[i], 0u) << "byte " << i;
	}).join();
}

TEST(BitIOWriter, OverwritingKeepsNeighbouringBitsAndTheEnd)
{
	BitIOWriter w;
	w.Write<unsigned short>(0xFFFF);
	w.Seek(int64_t(-8), Seek::Cur);
	w.Seek(int64_t(2), Seek::Cur);
	w.Write<unsigned char>(0, 3);
	EXPECT_EQ(WrittenBytes(w), (Bytes{ 0xFF, 0xE3 }));
	EXPECT_EQ(w.EndPosition(), BitPosition(2));
	EXPECT_EQ(w.GetPosition(), BitPosition(1, 5));
}

TEST(BitIOWriter, BytesAtAnyOffset)
{
	const uint8_t src[] = { 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0x1E };
	for (unsigned offset = 0; offset < 8; ++offset)
	{
		BitIOWriter w;
		w.WriteUBits(0x55, offset);
		w.WriteBytes(src, sizeof(src));
		w.Seek(FromBits(offset), Seek::Set);
		char back[sizeof(src)];
		w.ReadBytes(back, sizeof(back));
		EXPECT_EQ(std::memcmp(back, src, sizeof(src)), 0) << offset;
		w.Seek(FromBits(0), Seek::Set);
		uint64_t low;
		w.Read(low, static_cast<uint8_t>(offset));
		EXPECT_EQ(low, 0x55u & ((1u << offset) - 1)) << offset;
	}
}

// Byte runs off a byte boundary against the same bytes written one 8-bit
// field at a time, over a writer full of ones written before: the run's
// bits are the source's, and every bit around it is kept.
TEST(BitIOWriter, ByteRunsAgreeWithByteFields)
{
	std::mt19937 rng(3);
	for (unsigned offset = 1; offset < 8; ++offset)
	{
		for (size_t count = 0; count < 40; ++count)
		{
			std::vector<uint8_t> src(count);
			for (uint8_t& b : src)
				b = uint8_t(rng());
			BitIOWriter fast, slow;
			for (BitIOWriter* w : { &fast, &slow })
			{
				for (int i = 0; i < 8; ++i)
					w->WriteUBits(~uint64_t(0), 64);
				w->Seek(BitPosition(3, uint8_t(offset)), Seek::Set);
			}
			fast.WriteBytes(src.data(), src.size());
			for (uint8_t b : src)
				slow.WriteUBits(b, 8);
			EXPECT_EQ(fast.GetPosition(), slow.GetPosition()) << offset << " " << count;
			EXPECT_EQ(WrittenBytes(fast), WrittenBytes(slow)) << offset << " " << count;
		}
	}
}

TEST(BitIOWriter, WriteString)
{
	struct Case
	{
		std::string text;
		Bytes expected;
	};
	const Case cases[] = {
		{ "abc", { 0x61, 0x62, 0x63, 0x00 } },
		{ std::string("ab\0", 3), { 0x61, 0x62, 0x00 } },
		{ "", { 0x00 } },
	};
	for (const Case& c : cases)
	{
		BitIOWriter w;
		w.WriteString(c.text);
		EXPECT_EQ(WrittenBytes(w), c.expected) << c.text;
	}
}

TEST(BitIOWriter, WriteVarInt32)
{
	struct Case
	{
		uint32_t value;
		Bytes expected;
	};
	const Case cases[] = {
		{ 300, { 0xAC, 0x02 } },
		{ 0, { 0x00 } },
		{ 127, { 0x7F } },
		{ 128, { 0x80, 0x01 } },
		{ 0xFFFFFFFFu, { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F } },
	};
	for (const Case& c : cases)
	{
		BitIOWriter w;
		EXPECT_EQ(w.WriteVarInt32(c.value), c.expected.size() * 8);
		EXPECT_EQ(WrittenBytes(w), c.expected) << c.value;
		w.Seek(FromBits(0), Seek::Start);
		EXPECT_EQ(w.ReadVarInt32(), c.value);
		EXPECT_EQ(w.GetPosition(), w.EndPosition());
	}
}

TEST(BitIOWriter, WriteBitCoord)
{
	struct Case
	{
		float value;
		uint8_t bits;
		uint64_t pattern; // the written bits, first bit lowest
		float readBack;
	};
	const Case cases[] = {
		{ 0.0f, 2, 0b00, 0.0f },
		{ -0.0f, 2, 0b00, 0.0f },
		{ 1.5f, 22, 0b011 | uint64_t(0) << 3 | uint64_t(16) << 17, 1.5f },
		{ 0.5f, 8, 0b010 | uint64_t(16) << 3, 0.5f },
		{ -1.5f, 22, 0b111 | uint64_t(16) << 17, -1.5f },
		{ 16384.96875f, 22, 0b011 | uint64_t(16383) << 3 | uint64_t(31) << 17, 16384.96875f },
		{ -3.0f, 17, 0b101 | uint64_t(2) << 3, -3.0f },
		// No integer value: coded as zero instead of an undefined conversion.
		{ std::numeric_limits<float>::quiet_NaN(), 2, 0b00, 0.0f },
		{ std::numeric_limits<float>::infinity(), 2, 0b00, 0.0f },
	};
	for (const Case& c : cases)
	{
		BitIOWriter w;
		EXPECT_EQ(w.WriteBitCoord(c.value), c.bits) << c.value;
		EXPECT_EQ(w.EndPosition(), FromBits(c.bits)) << c.value;
		w.Seek(FromBits(0), Seek::Start);
		uint64_t pattern;
		w.Read(pattern, c.bits);
		EXPECT_EQ(pattern, c.pattern) << c.value;
		w.Seek(FromBits(0), Seek::Start);
		EXPECT_EQ(w.ReadBitCoord(), c.readBack) << c.value;
	}
}

TEST(BitIOWriter, WriteFromCopiesBitsAndAdvancesBoth)
{
	std::mt19937 rng(11);
	std::vector<std::byte> source(40);
	for (auto& b : source)
		b = static_cast<std::byte>(rng());

	for (unsigned srcOffset : { 0u, 3u })
		for (unsigned dstOffset : { 0u, 5u })
			for (uint64_t count : { uint64_t(0), uint64_t(12), uint64_t(64), uint64_t(250) })
			{
				BitIOReader src = MakeReader(source);
				src.Seek(FromBits(srcOffset), Seek::Set);
				BitIOWriter w;
				w.WriteUBits(0x1F, dstOffset);
				w.WriteFrom(src, FromBits(count));
				EXPECT_EQ(src.GetPosition(), FromBits(srcOffset + count));
				EXPECT_EQ(w.GetPosition(), FromBits(dstOffset + count));

				BitIOReader expected = MakeReader(source);
				expected.Seek(FromBits(srcOffset), Seek::Set);
				w.Seek(FromBits(dstOffset), Seek::Set);
				for (uint64_t done = 0; done < count;)
				{
					const unsigned n = static_cast<unsigned>(std::min<uint64_t>(count - done, 64));
					ASSERT_EQ(w.ReadUBits(n), expected.ReadUBits(n))
						<< srcOffset << "/" << dstOffset << "/" << count << " at " << done;
					done += n;
				}
			}

	BitIOReader shortSource = MakeReader({ 1, 2 });
	BitIOWriter w;
	EXPECT_THROW_MSG(w.WriteFrom(shortSource, FromBits(17)), MalformedDemo,
		"void __cdecl BitIOReader::Read<unsigned char,void>(unsigned char &,unsigned char): Attempted to read beyond the end");
}

TEST(BitIOWriter, WriteRangeRefusesBitsOutsideTheReadersRange)
{
	const std::vector<std::byte> source(8, std::byte{ 0x5A });
	const BitIOReader block = MakeReader(source).SubReader(FromBits(8), FromBits(40));
	const struct
	{
		uint64_t start, end;
	} cases[] = { { 7, 40 }, { 8, 41 }, { 20, 19 } };
	for (const auto& c : cases)
	{
		BitIOWriter w;
		EXPECT_THROW(w.WriteRange(block, FromBits(c.start), FromBits(c.end)), MalformedDemo) << c.start << "-" << c.end;
		EXPECT_EQ(w.GetPosition(), BitPosition()) << c.start << "-" << c.end;
	}
}

TEST(BitIOWriter, CopiesShareTheBuffer)
{
	BitIOWriter w;
	w.Write<unsigned char>(0xAA);
	BitIOWriter copy = w;
	for (int i = 0; i < 200; ++i) // grows: the copy must see the new block
		w.Write<unsigned char>(0x55);
	copy.Seek(FromBits(0), Seek::Start);
	unsigned char v;
	copy.Read(v, 8);
	EXPECT_EQ(v, 0xAA);
	EXPECT_EQ(copy.GetSharedData()->m_Data, w.GetSharedData()->m_Data);
}

// Bytes written at any offset, over bits already written or at the end, give
// the stream that writing them as 8-bit fields one by one gives; the bits
// around the run stay.
TEST(BitIOWriter, BytesMatchByteFieldsAtAnyOffsetAndLength)
{
	std::mt19937 rng(707);
	for (int round = 0; round < 400; ++round)
	{
		const size_t count = rng() % 40;
		std::vector<uint8_t> src(count);
		for (uint8_t& b : src)
			b = static_cast<uint8_t>(rng());
		const unsigned prefix = rng() % 64;
		const bool overwrite = round % 2 == 1;

		BitIOWriter block, fields;
		for (BitIOWriter* w : { &block, &fields })
		{
			std::mt19937 fill(round);
			for (int i = 0; i < 12; ++i)
				w->WriteUBits(fill(), 32);
			if (overwrite)
				w->Seek(FromBits(prefix), Seek::Set);
			else
				w->WriteUBits(fill(), prefix % 8);
		}
		block.WriteBytes(src.data(), src.size());
		for (uint8_t b : src)
			fields.WriteUBits(b, 8);
		ASSERT_EQ(block.GetPosition(), fields.GetPosition()) << "round " << round;
		ASSERT_EQ(block.EndPosition(), fields.EndPosition()) << "round " << round;
		ASSERT_EQ(WrittenBytes(block), WrittenBytes(fields)) << "round " << round;
	}
}

// Copies between any two bit offsets (the same offset within a byte on both
// sides included), over bits already written or at the end, give what copying
// the bits one at a time gives; the bits around the run stay.
TEST(BitIOWriter, WriteFromMatchesBitByBitCopiesAtAnyOffsets)
{
	std::mt19937 rng(5150);
	std::vector<std::byte> source(64);
	for (auto& b : source)
		b = static_cast<std::byte>(rng());
	for (int round = 0; round < 2000; ++round)
	{
		const unsigned srcOffset = rng() % 64;
		const uint64_t count = rng() % (source.size() * 8 - srcOffset + 1);
		const bool overwrite = round % 2 == 1;
		const unsigned dstOffset = round % 3 == 0 ? srcOffset % 8 + 8 * (rng() % 4) : rng() % 40;

		BitIOWriter fast, slow, ranged;
		for (BitIOWriter* w : { &fast, &slow, &ranged })
		{
			std::mt19937 fill(round);
			if (overwrite)
			{
				for (int i = 0; i < 24; ++i)
					w->WriteUBits(fill(), 32);
				w->Seek(FromBits(dstOffset), Seek::Set);
			}
			else
				w->WriteUBits(fill(), dstOffset);
		}
		BitIOReader fastSource = MakeReader(source), slowSource = MakeReader(source);
		fastSource.Seek(FromBits(srcOffset), Seek::Set);
		slowSource.Seek(FromBits(srcOffset), Seek::Set);
		fast.WriteFrom(fastSource, FromBits(count));
		for (uint64_t i = 0; i < count; ++i)
			slow.WriteUBits(slowSource.ReadUBits(1), 1);
		// The same run as a range of a reader limited to it, wherever that
		// reader's position is; the reader does not move.
		BitIOReader block = MakeReader(source).SubReader(FromBits(srcOffset), FromBits(srcOffset + count));
		block.Seek(FromBits(count / 2), Seek::Start);
		ranged.WriteRange(block, block.StartPosition(), block.EndPosition());
		ASSERT_EQ(block.GetPosition(), FromBits(srcOffset + count / 2)) << "round " << round;
		ASSERT_EQ(fastSource.GetPosition(), slowSource.GetPosition()) << "round " << round;
		ASSERT_EQ(fast.GetPosition(), slow.GetPosition()) << "round " << round;
		ASSERT_EQ(fast.EndPosition(), slow.EndPosition()) << "round " << round;
		ASSERT_EQ(WrittenBytes(fast), WrittenBytes(slow)) << "round " << round;
		ASSERT_EQ(ranged.GetPosition(), slow.GetPosition()) << "round " << round;
		ASSERT_EQ(ranged.EndPosition(), slow.EndPosition()) << "round " << round;
		ASSERT_EQ(WrittenBytes(ranged), WrittenBytes(slow)) << "round " << round;
	}
}
