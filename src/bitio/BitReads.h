#pragma once

#include "bitio/MalformedDemo.h"
#include "bitio/BitCoding.h"
#include "bitio/ForceInline.h"

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace demomend
{
// The compound bit fields, written once for every reader type that offers
// Read(value, bits): BitIOReader and BitCursor.
namespace bitreads
{
	// A field of up to 64 bits as the type it is read into: a float from its
	// 32-bit pattern, an enumeration from its underlying value.
	template<typename T>
	DEMOMEND_FORCE_INLINE T FromRaw(uint64_t raw)
	{
		if constexpr (std::is_same_v<T, float>)
			return std::bit_cast<float>(static_cast<uint32_t>(raw));
		else if constexpr (std::is_enum_v<T>)
			return static_cast<T>(static_cast<std::underlying_type_t<T>>(raw));
		else
			return static_cast<T>(raw);
	}

	// 6 bits whose low 2 bits select how many further bits (0, 4, 8 or 28)
	// extend the 4 value bits above them.
	template<typename Reader>
	DEMOMEND_FORCE_INLINE uint32_t UBitVar(Reader& r)
	{
		unsigned int v;
		r.Read(v, 6);
		const unsigned s = v & 3;
		if (s == 0)
			return v >> 2;
		unsigned int high;
		r.Read(high, bitcoding::UBitVarExtraBits[s]);
		return (v >> 2) | (high << 4);
	}

	template<typename Reader>
	DEMOMEND_FORCE_INLINE float BitCoord(Reader& r)
	{
		unsigned char intFlag, fractFlag;
		r.Read(intFlag, 1);
		r.Read(fractFlag, 1);
		if (!intFlag && !fractFlag)
			return 0.0f;

		unsigned char sign;
		r.Read(sign, 1);

		uint64_t intVal = 0, fractVal = 0;
		if (intFlag)
		{
			r.Read(intVal, 14);
			intVal += 1;
		}
		if (fractFlag)
			r.Read(fractVal, bitcoding::CoordFractionBits);

		float value = float(intVal) + float(fractVal) * bitcoding::CoordFractionStep;
		return sign ? -value : value;
	}

	template<typename Reader>
	DEMOMEND_FORCE_INLINE float BitNormal(Reader& r)
	{
		unsigned char sign;
		r.Read(sign, 1);
		unsigned short magnitude;
		r.Read(magnitude, bitcoding::NormalMagnitudeBits);
		const float value = float(magnitude) * bitcoding::NormalStep;
		return sign ? -value : value;
	}

	template<typename Reader>
	DEMOMEND_FORCE_INLINE float BitCoordMP(Reader& r, unsigned fractionBits, float fractionScale)
	{
		unsigned char flags;
		r.Read(flags, 3);
		const bool inBounds = flags & 1;
		const bool hasInteger = flags & 2;
		const bool sign = flags & 4;

		unsigned short integer = 0;
		if (hasInteger)
		{
			r.Read(integer, inBounds ? 11 : 14);
			integer += 1;
			if (!inBounds && integer < bitcoding::CoordMPInBoundsLimit)
				throw MalformedDemo(bitcoding::CoordMPOutOfBoundsMessage);
		}

		unsigned char fraction;
		r.Read(fraction, static_cast<uint8_t>(fractionBits));
		const float value = float(integer) + float(fraction) * fractionScale;
		return sign ? -value : value;
	}

	template<typename Reader>
	DEMOMEND_FORCE_INLINE float BitCoordMPIntegral(Reader& r)
	{
		unsigned char flags;
		r.Read(flags, 2);
		const bool inBounds = flags & 1;
		const bool hasInteger = flags & 2;
		if (!hasInteger)
			return 0.0f;

		unsigned char sign;
		r.Read(sign, 1);
		unsigned short integer;
		r.Read(integer, inBounds ? 11 : 14);
		integer += 1;
		if (!inBounds && integer < bitcoding::CoordMPInBoundsLimit)
			throw MalformedDemo(bitcoding::CoordMPOutOfBoundsMessage);
		const float value = float(integer);
		return sign ? -value : value;
	}
}
} // namespace demomend
