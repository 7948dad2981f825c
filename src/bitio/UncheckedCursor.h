#pragma once

#include "bitio/BitCursor.h"
#include "bitio/ForceInline.h"
#include "bitio/WindowReads.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace demomend
{
// The reads of BitCursor without its range checks and window, for the
// caller who knows that the bits of each read are in the range: its state is
// the data, a bit position and where the range's bytes end, and every read
// loads the 8 bytes its first bit is in (fewer, padded with zeros, at the end
// of the range's bytes, which no load passes).
//
// Reads take at most 57 bits each, and give what BitCursor gives on the same
// bits; they never fail, except where the bits themselves are malformed (a
// multiplayer coordinate out of bounds), with the cursor's exception.
class UncheckedCursor
{
public:
	// Over the bytes of `cursor`'s range, from its position on.
	explicit UncheckedCursor(const BitCursor& cursor)
		: m_Data(cursor.Data()), m_Pos(cursor.GetBitPosition()), m_EndBytes(cursor.EndBytes())
	{
	}

	uint64_t GetBitPosition() const { return m_Pos; }
	// The bits from the position on, at least 57 of them (zeros past the
	// range's bytes), without moving.
	DEMOMEND_FORCE_INLINE uint64_t Peek() const { return Look(57); }
	void MoveTo(uint64_t bitPosition) { m_Pos = bitPosition; }

	// `typeName` is the checked readers' name for errors; nothing fails here.
	DEMOMEND_FORCE_INLINE uint64_t ReadUBits(uint8_t bits, const char* typeName = nullptr)
	{
		(void)typeName;
		const uint64_t v = Look(bits) & ((uint64_t(1) << bits) - 1);
		m_Pos += bits;
		return v;
	}

	template<typename T>
	DEMOMEND_FORCE_INLINE void Read(T& value, uint8_t bits)
	{
		const uint64_t raw = ReadUBits(bits);
		value = bitreads::FromRaw<T>(raw);
	}

	DEMOMEND_FORCE_INLINE uint32_t ReadUBitVar() { return WindowReads::UBitVar(*this); }
	DEMOMEND_FORCE_INLINE bool ReadFlaggedUBitVar(uint32_t& value) { return WindowReads::FlaggedUBitVar(*this, value); }
	DEMOMEND_FORCE_INLINE uint32_t ReadVarInt32() { return WindowReads::VarInt32(*this); }
	DEMOMEND_FORCE_INLINE float ReadBitNormal() { return WindowReads::BitNormal(*this); }
	DEMOMEND_FORCE_INLINE float ReadBitCoord() { return WindowReads::Coord(*this); }
	DEMOMEND_FORCE_INLINE float ReadBitCoordMPIntegral() { return WindowReads::CoordMPIntegral(*this); }
	DEMOMEND_FORCE_INLINE float ReadBitCoordMP()
	{
		return WindowReads::CoordMP<bitcoding::CoordMPFractionBits>(*this, bitcoding::CoordMPFractionStep);
	}
	DEMOMEND_FORCE_INLINE float ReadBitCoordMPLowPrecision()
	{
		return WindowReads::CoordMP<bitcoding::CoordMPLowPrecisionFractionBits>(
			*this, bitcoding::CoordMPLowPrecisionFractionStep);
	}

private:
	friend struct WindowReads;

	// The bits from the position on, at least 57 of them.
	DEMOMEND_FORCE_INLINE uint64_t Look(unsigned) const
	{
		const uint64_t byte = m_Pos >> 3;
		uint64_t word;
		if (byte + 8 <= m_EndBytes && std::endian::native == std::endian::little) [[likely]]
			std::memcpy(&word, m_Data + byte, 8);
		else
			word = LoadNearEnd(byte);
		return word >> (m_Pos & 7);
	}

	uint64_t LoadNearEnd(uint64_t byte) const
	{
		uint64_t word = 0;
		for (uint64_t i = 0; i < 8 && byte + i < m_EndBytes; ++i)
			word |= uint64_t(m_Data[byte + i]) << (8 * i);
		return word;
	}

	DEMOMEND_FORCE_INLINE void Skip(unsigned bits) { m_Pos += bits; }

	const unsigned char* m_Data;
	uint64_t m_Pos;
	uint64_t m_EndBytes;
};
} // namespace demomend
