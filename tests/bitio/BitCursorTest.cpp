#include "bitio/BitCursor.h"
#include "bitio/BitIOWriter.h"
#include "bitio/UncheckedCursor.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace demomend;

namespace
{
	// What one read gave: its value as bits, or the exception it raised.
	struct Outcome
	{
		uint64_t m_Value = 0;
		std::string m_Error;

		bool operator==(const Outcome&) const = default;
	};

	template<typename F>
	Outcome Attempt(F&& f)
	{
		Outcome o;
		try
		{
			o.m_Value = f();
		}
		catch (const std::exception& e)
		{
			o.m_Error = std::string(typeid(e).name()) + ": " + e.what();
		}
		return o;
	}

	uint64_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

	// One read on either reader type, chosen by `op`.
	template<typename R>
	uint64_t ReadOp(R& r, unsigned op, unsigned width)
	{
		switch (op)
		{
		case 0: return r.ReadUBits(static_cast<uint8_t>(width));
		case 1: { float f; r.Read(f, 32); return FloatBits(f); }
		case 2: { unsigned short v; r.Read(v, static_cast<uint8_t>(width % 17)); return v; }
		case 3: return r.ReadUBitVar();
		case 4: return r.ReadVarInt32();
		case 5:
		{
			char bytes[8] = {};
			if constexpr (!std::is_same_v<R, UncheckedCursor>)
				r.ReadBytes(bytes, width % 9);
			uint64_t v;
			std::memcpy(&v, bytes, 8);
			return v;
		}
		case 6: return FloatBits(r.ReadBitCoord());
		case 7: return FloatBits(r.ReadBitNormal());
		case 8: return FloatBits(r.ReadBitCoordMP());
		case 9: return FloatBits(r.ReadBitCoordMPLowPrecision());
		case 10: return FloatBits(r.ReadBitCoordMPIntegral());
		case 11:
		{
			// A delta's flag and index increment: one read on the cursor.
			constexpr uint64_t Flag = uint64_t(1) << 32;
			if constexpr (!std::is_same_v<R, BitIOReader>)
			{
				uint32_t v;
				return r.ReadFlaggedUBitVar(v) ? Flag | v : 0;
			}
			else
				return r.ReadUBits(1, BitIOTypeName<unsigned char>::Name) ? Flag | r.ReadUBitVar() : 0;
		}
		default:
			if constexpr (std::is_same_v<R, UncheckedCursor>)
				return 0;
			else
				return r.ReadBool("flag");
		}
	}

	// The bits an unchecked read of `op` may take at most (what the range
	// must hold for it); 0 for the reads it does not offer.
	uint64_t UncheckedBits(unsigned op, unsigned width)
	{
		switch (op)
		{
		case 0: return width <= 57 ? width : 0;
		case 1: return 32;
		case 2: return width % 17;
		case 3: return WindowReads::UBitVarBits;
		case 4: return WindowReads::VarInt32Bits;
		case 6: return WindowReads::CoordBits;
		case 7: return WindowReads::NormalBits;
		case 8: return WindowReads::CoordMPBits<bitcoding::CoordMPFractionBits>;
		case 9: return WindowReads::CoordMPBits<bitcoding::CoordMPLowPrecisionFractionBits>;
		case 10: return WindowReads::CoordMPIntegralBits;
		case 11: return WindowReads::FlaggedUBitVarBits;
		default: return 0;
		}
	}
}

// The cursor is a second way of reading the same bits: every read must give
// what the reader gives, move as far and fail with the same exception, at
// any offset, near the end of the range included. The unchecked cursor is a
// third, wherever the range holds the longest form of the read.
TEST(BitCursor, ReadsExactlyLikeTheReader)
{
	std::mt19937 rng(1234);
	for (int round = 0; round < 3000; ++round)
	{
		const size_t bytes = 1 + rng() % 24;
		BitIOWriter w;
		for (size_t i = 0; i < bytes; ++i)
			w.WriteUBits(rng() & 0xFF, 8);
		const uint64_t total = bytes * 8;
		const uint64_t start = rng() % total;
		const uint64_t end = start + rng() % (total - start + 1);
		BitIOReader whole = w;
		const BitIOReader range = whole.SubReader(FromBits(start), FromBits(end));

		BitIOReader byReader = range;
		BitIOReader forCursor = range;
		BitCursor cursor(forCursor);
		for (int step = 0; step < 12; ++step)
		{
			const unsigned op = rng() % 13;
			const unsigned width = rng() % 65;
			const uint64_t uncheckedBits = UncheckedBits(op, width);
			const bool uncheckedFits = uncheckedBits > 0 && cursor.RemainingBits() >= uncheckedBits;
			UncheckedCursor unchecked(cursor);
			const Outcome expected = Attempt([&] { return ReadOp(byReader, op, width); });
			const Outcome actual = Attempt([&] { return ReadOp(cursor, op, width); });
			ASSERT_EQ(actual, expected) << "round " << round << " step " << step << " op " << op << " width " << width;
			// Where the range holds the read's longest form, the unchecked
			// cursor (its loads stopping at the range's bytes) reads the same.
			if (uncheckedFits)
			{
				const Outcome fast = Attempt([&] { return ReadOp(unchecked, op, width); });
				ASSERT_EQ(fast, expected) << "unchecked, round " << round << " step " << step << " op " << op;
				if (expected.m_Error.empty())
				{
					ASSERT_EQ(unchecked.GetBitPosition(), byReader.GetPosition().ToBits()) << "round " << round;
				}
			}
			if (!expected.m_Error.empty())
				break;
			ASSERT_EQ(cursor.GetBitPosition(), byReader.GetPosition().ToBits()) << "round " << round;
		}
		cursor.Sync();
		EXPECT_EQ(forCursor.GetPosition().ToBits(), cursor.GetBitPosition());
	}
}

TEST(BitCursor, CopiesReadOnAndHandTheirProgressBack)
{
	BitIOWriter w;
	w.WriteUBits(0xABCDEF, 24);
	BitIOReader r = w;
	r.Seek(BitPosition(), Seek::Start);
	BitCursor cursor(r);
	EXPECT_EQ(cursor.ReadUBits(4), 0xFu);
	BitCursor copy(cursor);
	EXPECT_EQ(copy.ReadUBits(8), 0xDEu);
	EXPECT_EQ(cursor.GetBitPosition(), 4u) << "the copy moves on its own";
	cursor.Resume(copy);
	EXPECT_EQ(cursor.ReadUBits(12), 0xABCu);
	EXPECT_EQ(cursor.RemainingBits(), 0u);
	EXPECT_EQ(r.GetPosition().ToBits(), 0u) << "the reader moves on Sync only";
	cursor.Sync();
	EXPECT_EQ(r.GetPosition().ToBits(), 24u);
}
