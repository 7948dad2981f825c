#pragma once

#include <compare>
#include <cstdint>
#include <limits>

namespace demomend
{
// A position (or size) in a bit stream: whole bytes plus 0 to 7 further bits.
class BitPosition
{
public:
	uint64_t m_Bytes = 0;
	uint8_t m_Bits = 0;

	constexpr BitPosition() = default;
	constexpr BitPosition(uint64_t bytes, uint8_t bits = 0) : m_Bytes(bytes), m_Bits(bits) {}

	static constexpr BitPosition FromBits(uint64_t bits)
	{
		return BitPosition(bits / 8, static_cast<uint8_t>(bits % 8));
	}

	// The position as a bit count; saturates where bytes * 8 would not fit.
	constexpr uint64_t ToBits() const
	{
		if (m_Bytes >= (uint64_t(1) << 61))
			return std::numeric_limits<uint64_t>::max();
		return m_Bytes * 8 + m_Bits;
	}

	constexpr bool IsByteAligned() const { return m_Bits == 0; }

	// Whole bytes needed to hold this many bits.
	constexpr uint64_t BytesCeil() const { return m_Bytes + (m_Bits ? 1 : 0); }

	friend constexpr bool operator==(const BitPosition& a, const BitPosition& b) = default;
	friend constexpr std::strong_ordering operator<=>(const BitPosition& a, const BitPosition& b)
	{
		if (auto c = a.m_Bytes <=> b.m_Bytes; c != 0)
			return c;
		return a.m_Bits <=> b.m_Bits;
	}

	friend constexpr BitPosition operator+(const BitPosition& a, const BitPosition& b)
	{
		const unsigned bits = unsigned(a.m_Bits) + b.m_Bits;
		return BitPosition(a.m_Bytes + b.m_Bytes + bits / 8, static_cast<uint8_t>(bits % 8));
	}

	// Raises std::domain_error "Negative BitPositions are not supported" when b > a.
	friend constexpr BitPosition operator-(const BitPosition& a, const BitPosition& b)
	{
		if (a < b) [[unlikely]]
			ThrowNegative();
		const unsigned diff = unsigned(a.m_Bits) + 8 - b.m_Bits;
		return BitPosition(a.m_Bytes + diff / 8 - b.m_Bytes - 1, static_cast<uint8_t>(diff % 8));
	}

	BitPosition& operator+=(const BitPosition& b) { return *this = *this + b; }
	BitPosition& operator-=(const BitPosition& b) { return *this = *this - b; }

private:
	[[noreturn]] static void ThrowNegative();
};

inline constexpr BitPosition FromBits(uint64_t bits) { return BitPosition::FromBits(bits); }
} // namespace demomend
