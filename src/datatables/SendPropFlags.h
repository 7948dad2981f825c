#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>
#include <ostream>

namespace demomend
{
// Flags of a send table property: held in 32 bits, coded in 16.
enum class SendPropFlags : uint32_t
{
	None = 0,
	Unsigned = 1u << 0,
	Coord = 1u << 1,
	NoScale = 1u << 2,
	RoundDown = 1u << 3,
	RoundUp = 1u << 4,
	Normal = 1u << 5,
	VarInt = Normal, // integers: the same bit selects variable-length coding
	Exclude = 1u << 6,
	EncodeXYZE = 1u << 7,
	InsideArray = 1u << 8,
	ProxyAlwaysYes = 1u << 9,
	ChangesOften = 1u << 10,
	IsVectorElement = 1u << 11,
	Collapsible = 1u << 12,
	CoordMP = 1u << 13,
	CoordMPLowPrecision = 1u << 14,
	CoordMPIntegral = 1u << 15,
};

DEMOMEND_BITIO_TYPENAME(SendPropFlags, "enum SendPropFlags");

constexpr SendPropFlags operator|(SendPropFlags a, SendPropFlags b)
{
	return static_cast<SendPropFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

constexpr SendPropFlags operator&(SendPropFlags a, SendPropFlags b)
{
	return static_cast<SendPropFlags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

constexpr SendPropFlags operator~(SendPropFlags a)
{
	return static_cast<SendPropFlags>(~static_cast<uint32_t>(a));
}

constexpr SendPropFlags& operator|=(SendPropFlags& a, SendPropFlags b) { return a = a | b; }
constexpr SendPropFlags& operator&=(SendPropFlags& a, SendPropFlags b) { return a = a & b; }

// Whether any of the bits of `test` is set in `flags`.
constexpr bool HasFlag(SendPropFlags flags, SendPropFlags test)
{
	return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(test)) != 0;
}

// Prints the names of the set bits 0 to 15, lowest first, joined by " | ";
// "None" when none of them is set. Higher bits are never printed.
std::ostream& operator<<(std::ostream& os, SendPropFlags flags);
} // namespace demomend
