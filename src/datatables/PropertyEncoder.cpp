#include "datatables/PropertyEncoder.h"

#include "bitio/BitCoding.h"
#include "bitio/BitIOWriter.h"
#include "datatables/PropertyCoding.h"
#include "datatables/PropertyValue.h"
#include "datatables/SendPropDefinition.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace
{
	using FloatCoding = PropertyCoding::FloatCoding;

	// The quantised value of raw r, in the decoder's arithmetic.
	float Dequantise(const PropertyCoding& c, uint32_t raw)
	{
		const uint32_t divisor = (uint32_t(1) << c.m_BitCount) - 1;
		const float fraction = static_cast<float>(double(raw) / double(divisor));
		const float range = c.m_HighValue - c.m_LowValue;
		const float scaled = fraction * range;
		return scaled + c.m_LowValue;
	}

	uint32_t Quantise(const PropertyCoding& c, float value)
	{
		const unsigned bits = c.m_BitCount;
		if (bits == 0 || bits >= 32)
			throw std::invalid_argument("quantised float property " + c.m_Definition->m_Name + " needs 1 to 31 bits");
		const uint32_t steps = (uint32_t(1) << bits) - 1;
		const double range = double(c.m_HighValue) - double(c.m_LowValue);
		double fraction = range != 0 ? (double(value) - double(c.m_LowValue)) / range : 0;
		if (!(fraction >= 0))
			fraction = 0; // also NaN
		fraction = std::min(fraction, 1.0);
		const uint32_t rounded = static_cast<uint32_t>(std::llround(fraction * steps));
		// The single-precision steps of decoding can land a neighbour of the
		// rounded raw value on the value itself: a decoded value comes back as
		// a raw value that decodes to it, the rounded one where it does.
		const uint32_t value32 = std::bit_cast<uint32_t>(value);
		if (std::bit_cast<uint32_t>(Dequantise(c, rounded)) == value32)
			return rounded;
		if (rounded > 0 && std::bit_cast<uint32_t>(Dequantise(c, rounded - 1)) == value32)
			return rounded - 1;
		if (rounded < steps && std::bit_cast<uint32_t>(Dequantise(c, rounded + 1)) == value32)
			return rounded + 1;
		return rounded;
	}

	const PropertyCoding& ElementOf(const PropertyCoding& c, std::optional<PropertyCoding>& made)
	{
		if (c.m_ElementOffset != 0)
			return *(&c + c.m_ElementOffset);
		const SendPropDefinition* element = c.m_Definition->m_ArrayElement.get();
		if (!element)
			throw std::invalid_argument("array property " + c.m_Definition->m_Name + " has no element definition");
		return made.emplace(*element);
	}
}

void PropertyEncoder::Encode(BitIOWriter& w, const SendPropDefinition& definition, const PropertyValue& value)
{
	Encode(w, PropertyCoding(definition), value);
}

void PropertyEncoder::Encode(BitIOWriter& w, const PropertyCoding& c, const PropertyValue& value)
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
		throw std::invalid_argument("property " + c.m_Definition->m_Name + " has no value to encode");
	}
}

void PropertyEncoder::EncodeArray(BitIOWriter& w, const PropertyCoding& c, std::span<const PropertyValue> elements)
{
	std::optional<PropertyCoding> made;
	const PropertyCoding& element = ElementOf(c, made);
	if (element.m_Type == SendPropType::Array)
		throw std::invalid_argument("array property " + c.m_Definition->m_Name + " has arrays as its elements");
	if (elements.size() > c.m_ArrayElements)
		throw std::invalid_argument("too many elements for array property " + c.m_Definition->m_Name);
	w.WriteUBits(elements.size(), static_cast<unsigned>(std::bit_width(c.m_ArrayElements)));
	for (const PropertyValue& cell : elements)
		Encode(w, element, cell);
}

void PropertyEncoder::EncodeInt(BitIOWriter& w, const PropertyCoding& c, int32_t value)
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
		if (c.m_BitCount > 32)
			throw std::invalid_argument("integer property " + c.m_Definition->m_Name + " has more than 32 bits");
		// The low bits: a signed value's sign bit is the top one of them.
		w.WriteUBits(bits, c.m_BitCount);
	}
}

void PropertyEncoder::EncodeFloat(BitIOWriter& w, const PropertyCoding& c, float value)
{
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

void PropertyEncoder::EncodeString(BitIOWriter& w, const char* text)
{
	const size_t length = std::strlen(text);
	if (length > 511)
		throw std::invalid_argument("a string property holds at most 511 characters");
	w.WriteUBits(length, 9);
	w.WriteBytes(text, length);
}

void PropertyEncoder::WriteBitNormal(BitIOWriter& w, float value)
{
	w.WriteUBits(std::signbit(value) ? 1 : 0, 1);
	const float magnitude = std::fabs(value);
	const long steps =
		magnitude >= 0 ? std::lround(std::min(magnitude, 1.0f) * float(bitcoding::NormalMaxSteps)) : 0; // NaN: 0
	w.WriteUBits(static_cast<uint64_t>(steps), bitcoding::NormalMagnitudeBits);
}

void PropertyEncoder::WriteBitCoordMP(BitIOWriter& w, float value, unsigned fractionBits)
{
	const float magnitude = std::fabs(value);
	if (!(magnitude < 16385.0f))
		throw std::invalid_argument("coordinate out of range");
	const uint32_t integer = static_cast<uint32_t>(magnitude);
	const uint32_t fraction = static_cast<uint32_t>((magnitude - float(integer)) * float(1u << fractionBits));
	const bool inBounds = integer <= bitcoding::CoordMPInBoundsLimit;
	w.WriteUBits(inBounds ? 1 : 0, 1);
	w.WriteUBits(integer != 0 ? 1 : 0, 1);
	w.WriteUBits(std::signbit(value) ? 1 : 0, 1);
	if (integer != 0)
		w.WriteUBits(integer - 1, inBounds ? 11 : 14);
	w.WriteUBits(fraction, fractionBits);
}

void PropertyEncoder::WriteBitCoordMPIntegral(BitIOWriter& w, float value)
{
	const float magnitude = std::fabs(value);
	if (!(magnitude < 16384.5f))
		throw std::invalid_argument("coordinate out of range");
	const uint32_t integer = static_cast<uint32_t>(std::lround(magnitude));
	const bool inBounds = integer <= bitcoding::CoordMPInBoundsLimit;
	w.WriteUBits(inBounds ? 1 : 0, 1);
	w.WriteUBits(integer != 0 ? 1 : 0, 1);
	if (integer == 0)
		return;
	w.WriteUBits(std::signbit(value) ? 1 : 0, 1);
	w.WriteUBits(integer - 1, inBounds ? 11 : 14);
}

void PropertyEncoder::WriteUBitVar(BitIOWriter& w, uint32_t value)
{
	// The shortest form whose extra bits hold the value above its low 4 bits.
	unsigned form = 0;
	while (form < 3 && (value >> 4) >> bitcoding::UBitVarExtraBits[form] != 0)
		++form;
	w.WriteUBits(((value & 0xF) << 2) | form, 6);
	if (form != 0)
		w.WriteUBits(value >> 4, bitcoding::UBitVarExtraBits[form]);
}
