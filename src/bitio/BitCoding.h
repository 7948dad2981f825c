#pragma once

#include <bit>
#include <cstdint>

namespace demomend
{
// The constants of the compound bit fields, shared by every reader of them
// (BitIOReader, BitCursor, bitreads) and by the elements that code angles.
namespace bitcoding
{
	// UBitVar: 6 bits whose low 2 bits select how many further bits extend
	// the 4 value bits above them.
	inline constexpr uint8_t UBitVarExtraBits[4] = { 0, 4, 8, 28 };

	// A normal's magnitude: an 11-bit count of steps of 1/2047, as the float
	// nearest to it (the bits that the decoder has always multiplied by).
	inline constexpr unsigned NormalMagnitudeBits = 11;
	inline constexpr unsigned NormalMaxSteps = (1u << NormalMagnitudeBits) - 1;
	inline constexpr float NormalStep = 1.0f / float(NormalMaxSteps);
	static_assert(std::bit_cast<uint32_t>(NormalStep) == 0x3A001002);

	// A 16-bit angle: the wire value times 360/65536 degrees (exact in a float).
	inline constexpr unsigned AngleBits = 16;
	inline constexpr float AngleStep = 0.0054931640625f;
	static_assert(AngleStep == 360.0f / 65536.0f);

	// A coordinate's fraction: 5 bits of 1/32.
	inline constexpr unsigned CoordFractionBits = 5;
	inline constexpr float CoordFractionStep = 1.0f / 32;

	// A multiplayer coordinate's fraction: 5 bits of 1/32, or 3 bits of 1/8
	// in the low-precision form.
	inline constexpr unsigned CoordMPFractionBits = 5;
	inline constexpr float CoordMPFractionStep = 1.0f / 32;
	inline constexpr unsigned CoordMPLowPrecisionFractionBits = 3;
	inline constexpr float CoordMPLowPrecisionFractionStep = 1.0f / 8;

	// A multiplayer coordinate's integer takes 11 bits in bounds, 14 out of
	// them, each holding the integer minus 1. Integers up to this value fit
	// the in-bounds form, so an out-of-bounds one below it is malformed.
	inline constexpr unsigned CoordMPInBoundsLimit = 2048;
	inline constexpr char CoordMPOutOfBoundsMessage[] = "Something's fishy...";
}
} // namespace demomend
