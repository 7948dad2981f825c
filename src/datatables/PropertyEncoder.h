#pragma once

#include "bitio/BitCoding.h"
#include "bitio/ForceInline.h"
#include "datatables/PropertyCoding.h"
#include "datatables/PropertyValue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

namespace demomend
{
class BitIOWriter;
class SendPropDefinition;

// Writes property values in the codings PropertyCoding decodes, chosen from
// the same coding so that the two cannot disagree. A value decoded from a
// field is written back as that field's bits wherever the coding has one
// form per value; values that a coding cannot hold exactly come out as the
// nearest value it can. Values that no field of the coding can carry (a
// string of more than 511 bytes, more elements than the array holds, a
// coordinate out of range, a type without a coding) raise
// std::invalid_argument.
//
// Writer is BitIOWriter or BitAppender. The scalar codings are inline, so
// that a loop coding many values pays no call for each.
class PropertyEncoder
{
public:
	// One value of the coding's type. An array writes all of its cells.
	template<typename Writer>
	static void Encode(Writer& writer, const PropertyCoding& coding, const PropertyValue& value);
	static void Encode(BitIOWriter& writer, const SendPropDefinition& definition, const PropertyValue& value);
	// An array value of the given elements: their count, then each element.
	template<typename Writer>
	static void EncodeArray(Writer& writer, const PropertyCoding& coding, std::span<const PropertyValue> elements);

	template<typename Writer>
	static void EncodeInt(Writer& writer, const PropertyCoding& coding, int32_t value);
	template<typename Writer>
	static void EncodeFloat(Writer& writer, const PropertyCoding& coding, float value);
	template<typename Writer>
	static void EncodeString(Writer& writer, const char* text);

	template<typename Writer>
	static void WriteBitNormal(Writer& writer, float value);
	template<typename Writer>
	static void WriteBitCoordMP(Writer& writer, float value, unsigned fractionBits);
	template<typename Writer>
	static void WriteBitCoordMPIntegral(Writer& writer, float value);

	// The variable-length unsigned field of index increments, in its
	// shortest form.
	template<typename Writer>
	static void WriteUBitVar(Writer& writer, uint32_t value);

	// The raw value of a quantised float: the one that decodes to `value`
	// where there is one (the nearest one if more do), else the nearest.
	static uint32_t Quantise(const PropertyCoding& coding, float value);

private:
	[[noreturn]] static void ThrowIntBitCount(const PropertyCoding& coding);
	[[noreturn]] static void ThrowNoValue(const PropertyCoding& coding);
	[[noreturn]] static void ThrowCoordinateRange();
};

template<typename Writer>
DEMOMEND_FORCE_INLINE void PropertyEncoder::Encode(Writer& w, const PropertyCoding& c, const PropertyValue& value)
{
	switch (c.m_Type)
	{
	case SendPropType::Int:
		EncodeInt(w, c, value.GetInt());
		return;
	case SendPropType::Float:
		EncodeFloat(w, c, value.GetFloat());
		return;
	case SendPropType::Vector:
		EncodeFloat(w, c, value.GetComponent(0));
		EncodeFloat(w, c, value.GetComponent(1));
		if (c.m_NormalZ)
			w.WriteUBits(std::signbit(value.GetComponent(2)) ? 1 : 0, 1); // z follows from x and y
		else
			EncodeFloat(w, c, value.GetComponent(2));
		return;
	case SendPropType::VectorXY:
		EncodeFloat(w, c, value.GetComponent(0));
		EncodeFloat(w, c, value.GetComponent(1));
		return;
	case SendPropType::String:
		EncodeString(w, value.GetString());
		return;
	case SendPropType::Array:
		EncodeArray(w, c, value.GetArray());
		return;
	default:
		ThrowNoValue(c);
	}
}

template<typename Writer>
DEMOMEND_FORCE_INLINE void PropertyEncoder::EncodeInt(Writer& w, const PropertyCoding& c, int32_t value)
{
	const uint32_t bits = static_cast<uint32_t>(value);
	if (c.m_VarInt)
	{
		// Signed varints are zigzag-coded: 0, -1, 1, -2, ... as 0, 1, 2, 3.
		const uint32_t zigzag = (bits << 1) ^ static_cast<uint32_t>(value >> 31);
		w.WriteVarInt32(c.m_Unsigned ? bits : zigzag);
	}
	else
	{
		if (c.m_BitCount > 32) [[unlikely]]
			ThrowIntBitCount(c);
		// The low bits: a signed value's sign bit is the top one of them.
		w.WriteUBits(bits, c.m_BitCount);
	}
}

template<typename Writer>
DEMOMEND_FORCE_INLINE void PropertyEncoder::EncodeFloat(Writer& w, const PropertyCoding& c, float value)
{
	using FloatCoding = PropertyCoding::FloatCoding;
	switch (c.m_Float)
	{
	case FloatCoding::Coord:
		w.WriteBitCoord(value);
		return;
	case FloatCoding::CoordMPLowPrecision:
		WriteBitCoordMP(w, value, 3);
		return;
	case FloatCoding::CoordMP:
		WriteBitCoordMP(w, value, 5);
		return;
	case FloatCoding::CoordMPIntegral:
		WriteBitCoordMPIntegral(w, value);
		return;
	case FloatCoding::NoScale:
		w.Write(value, 32);
		return;
	case FloatCoding::Normal:
		WriteBitNormal(w, value);
		return;
	case FloatCoding::Quantised:
		w.WriteUBits(Quantise(c, value), c.m_BitCount);
		return;
	}
}

template<typename Writer>
DEMOMEND_FORCE_INLINE void PropertyEncoder::WriteBitNormal(Writer& w, float value)
{
	w.WriteUBits(std::signbit(value) ? 1 : 0, 1);
	const float magnitude = std::fabs(value);
	const long steps =
		magnitude >= 0 ? std::lround(std::min(magnitude, 1.0f) * float(bitcoding::NormalMaxSteps)) : 0; // NaN: 0
	w.WriteUBits(static_cast<uint64_t>(steps), bitcoding::NormalMagnitudeBits);
}

template<typename Writer>
DEMOMEND_FORCE_INLINE void PropertyEncoder::WriteBitCoordMP(Writer& w, float value, unsigned fractionBits)
{
	const float magnitude = std::fabs(value);
	if (!(magnitude < 16385.0f)) [[unlikely]]
		ThrowCoordinateRange();
	const uint32_t integer = static_cast<uint32_t>(magnitude);
	const uint32_t fraction = static_cast<uint32_t>((magnitude - float(integer)) * float(1u << fractionBits));
	const bool inBounds = integer <= bitcoding::CoordMPInBoundsLimit;
	// In bounds, has an integer part, sign: the three flags at once.
	w.WriteUBits(uint64_t(inBounds) | uint64_t(integer != 0) << 1 | uint64_t(std::signbit(value)) << 2, 3);
	if (integer != 0)
		w.WriteUBits(integer - 1, inBounds ? 11 : 14);
	w.WriteUBits(fraction, fractionBits);
}

template<typename Writer>
DEMOMEND_FORCE_INLINE void PropertyEncoder::WriteBitCoordMPIntegral(Writer& w, float value)
{
	const float magnitude = std::fabs(value);
	if (!(magnitude < 16384.5f)) [[unlikely]]
		ThrowCoordinateRange();
	const uint32_t integer = static_cast<uint32_t>(std::lround(magnitude));
	const bool inBounds = integer <= bitcoding::CoordMPInBoundsLimit;
	w.WriteUBits(uint64_t(inBounds) | uint64_t(integer != 0) << 1, 2);
	if (integer == 0)
		return;
	w.WriteUBits(std::signbit(value) ? 1 : 0, 1);
	w.WriteUBits(integer - 1, inBounds ? 11 : 14);
}

template<typename Writer>
DEMOMEND_FORCE_INLINE void PropertyEncoder::WriteUBitVar(Writer& w, uint32_t value)
{
	// The shortest form whose extra bits hold the value above its low 4
	// bits, written as one field.
	const uint32_t high = value >> 4;
	unsigned form = 0;
	while (form < 3 && high >> bitcoding::UBitVarExtraBits[form] != 0)
		++form;
	w.WriteUBits(((value & 0xF) << 2) | form | uint64_t(high) << 6, 6 + bitcoding::UBitVarExtraBits[form]);
}
} // namespace demomend
