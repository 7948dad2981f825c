#pragma once

#include "bitio/MalformedDemo.h"
#include "bitio/BitCoding.h"
#include "bitio/ForceInline.h"

#include <bit>
#include <cstdint>

namespace demomend
{
// The compound bit fields taken apart from one look at the next bits, without
// branches on what the bits hold, for cursors that can show a window of the
// bits ahead: BitCursor (away from the end of its range) and UncheckedCursor.
// A cursor C offers Look(n), at least n bits (at most 57) from its position
// in the low bits of a word, and Skip(n), which passes over n of them; the
// caller has made sure that the range holds the field's longest form.
struct WindowReads
{
	// The longest form of each field, in bits.
	static constexpr unsigned UBitVarBits = 34;
	static constexpr unsigned FlaggedUBitVarBits = 35;
	static constexpr unsigned NormalBits = 12;
	static constexpr unsigned CoordBits = 22;
	static constexpr unsigned CoordMPIntegralBits = 17;
	static constexpr unsigned VarInt32Bits = 40;
	template<unsigned FractionBits>
	static constexpr unsigned CoordMPBits = 3 + 14 + FractionBits;

	// UBitVar's extra bits by its 2 selector bits, as the bytes of a word:
	// a shift instead of a table load on the path from one field to the next.
	static constexpr uint32_t ExtraBitsBytes = uint32_t(bitcoding::UBitVarExtraBits[0]) |
		uint32_t(bitcoding::UBitVarExtraBits[1]) << 8 | uint32_t(bitcoding::UBitVarExtraBits[2]) << 16 |
		uint32_t(bitcoding::UBitVarExtraBits[3]) << 24;

	static constexpr unsigned ExtraBits(uint64_t selector)
	{
		return (ExtraBitsBytes >> ((selector & 3) * 8)) & 0xFF;
	}

	template<typename C>
	static DEMOMEND_FORCE_INLINE uint32_t UBitVar(C& c)
	{
		const uint64_t w = c.Look(UBitVarBits);
		const unsigned extra = ExtraBits(w);
		const uint32_t value = static_cast<uint32_t>((w >> 2) & 0xF) |
			(static_cast<uint32_t>((w >> 6) & ((uint64_t(1) << extra) - 1)) << 4);
		c.Skip(6 + extra);
		return value;
	}

	// A 1-bit flag and, when it is 1, the UBitVar field after it. Returns the
	// flag.
	template<typename C>
	static DEMOMEND_FORCE_INLINE bool FlaggedUBitVar(C& c, uint32_t& value)
	{
		const uint64_t w = c.Look(FlaggedUBitVarBits);
		if (!(w & 1))
		{
			c.Skip(1);
			return false;
		}
		const unsigned extra = ExtraBits(w >> 1);
		value = static_cast<uint32_t>((w >> 3) & 0xF) |
			(static_cast<uint32_t>((w >> 7) & ((uint64_t(1) << extra) - 1)) << 4);
		c.Skip(7 + extra);
		return true;
	}

	template<typename C>
	static DEMOMEND_FORCE_INLINE float BitNormal(C& c)
	{
		const uint64_t w = c.Look(NormalBits);
		c.Skip(NormalBits);
		const unsigned short magnitude = static_cast<unsigned short>((w >> 1) & 0x7FF);
		const float value = float(magnitude) * bitcoding::NormalStep;
		return WithSign(value, static_cast<unsigned>(w & 1));
	}

	template<unsigned FractionBits, typename C>
	static DEMOMEND_FORCE_INLINE float CoordMP(C& c, float fractionScale)
	{
		const uint64_t w = c.Look(CoordMPBits<FractionBits>);
		const unsigned inBounds = static_cast<unsigned>(w & 1);
		const unsigned hasInteger = static_cast<unsigned>((w >> 1) & 1);
		const unsigned sign = static_cast<unsigned>((w >> 2) & 1);
		// The integer's width by the two flags: none, none, 14 or 11 bits.
		static constexpr uint8_t IntBits[4] = { 0, 0, 14, 11 };
		const unsigned intBits = IntBits[w & 3];
		const unsigned integer = (static_cast<unsigned>(w >> 3) & ((1u << intBits) - 1)) + hasInteger;
		if ((hasInteger & (inBounds ^ 1) & unsigned(integer < bitcoding::CoordMPInBoundsLimit)) != 0) [[unlikely]]
			throw MalformedDemo(bitcoding::CoordMPOutOfBoundsMessage);
		const unsigned fraction = static_cast<unsigned>(w >> (3 + intBits)) & ((1u << FractionBits) - 1);
		c.Skip(3 + intBits + FractionBits);
		const float value = float(integer) + float(fraction) * fractionScale;
		return WithSign(value, sign);
	}

	template<typename C>
	static DEMOMEND_FORCE_INLINE float CoordMPIntegral(C& c)
	{
		// Without an integer the value is 0 from 2 bits.
		const uint64_t w = c.Look(CoordMPIntegralBits);
		const unsigned inBounds = static_cast<unsigned>(w & 1);
		const unsigned hasInteger = static_cast<unsigned>((w >> 1) & 1);
		const unsigned sign = static_cast<unsigned>((w >> 2) & 1);
		// By the two flags: the integer's width, and the bits the field takes.
		static constexpr uint8_t IntBits[4] = { 14, 11, 14, 11 };
		static constexpr uint8_t FieldBits[4] = { 2, 2, 17, 14 };
		const unsigned intBits = IntBits[w & 3];
		const unsigned integer = (static_cast<unsigned>(w >> 3) & ((1u << intBits) - 1)) + 1;
		if ((hasInteger & (inBounds ^ 1) & unsigned(integer < bitcoding::CoordMPInBoundsLimit)) != 0) [[unlikely]]
			throw MalformedDemo(bitcoding::CoordMPOutOfBoundsMessage);
		c.Skip(FieldBits[w & 3]);
		return WithSign(float(integer * hasInteger), sign & hasInteger);
	}

	template<typename C>
	static DEMOMEND_FORCE_INLINE float Coord(C& c)
	{
		// Without either part the value is 0 from 2 bits.
		const uint64_t w = c.Look(CoordBits);
		const unsigned intFlag = static_cast<unsigned>(w & 1);
		const unsigned fractFlag = static_cast<unsigned>((w >> 1) & 1);
		const unsigned any = intFlag | fractFlag;
		const unsigned sign = static_cast<unsigned>((w >> 2) & 1) & any;
		const uint64_t intVal = (((w >> 3) & 0x3FFF) + 1) * intFlag;
		const unsigned fractAt = 3 + 14 * intFlag;
		const uint64_t fractVal = ((w >> fractAt) & 0x1F) * fractFlag;
		c.Skip(2 + any * (1 + 14 * intFlag + 5 * fractFlag));
		const float value = float(intVal) + float(fractVal) * bitcoding::CoordFractionStep;
		return WithSign(value, sign);
	}

	// Up to five bytes of 7 value bits each, the top bit of each byte saying
	// whether another follows; as many are taken as the value needs.
	template<typename C>
	static DEMOMEND_FORCE_INLINE uint32_t VarInt32(C& c)
	{
		const uint64_t w = c.Look(VarInt32Bits);
		uint32_t value = 0;
		for (unsigned i = 0; i < 5; ++i)
		{
			const uint32_t b = static_cast<uint32_t>(w >> (8 * i)) & 0xFF;
			value |= (b & 0x7F) << (7 * i);
			if (!(b & 0x80))
				break;
		}
		const unsigned n = value < (1u << 7) ? 1 : value < (1u << 14) ? 2 : value < (1u << 21) ? 3 : value < (1u << 28) ? 4 : 5;
		c.Skip(8 * n);
		return value;
	}

	// The value, negated when `sign` (0 or 1) is 1: its sign bit flipped, as
	// negation does, without a branch.
	static DEMOMEND_FORCE_INLINE float WithSign(float value, unsigned sign)
	{
		return std::bit_cast<float>(std::bit_cast<uint32_t>(value) ^ (sign << 31));
	}
};

static_assert(WindowReads::ExtraBits(0) == bitcoding::UBitVarExtraBits[0] &&
	WindowReads::ExtraBits(1) == bitcoding::UBitVarExtraBits[1] &&
	WindowReads::ExtraBits(2) == bitcoding::UBitVarExtraBits[2] &&
	WindowReads::ExtraBits(3) == bitcoding::UBitVarExtraBits[3]);
} // namespace demomend
