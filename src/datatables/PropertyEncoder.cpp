/*
 * Holds the parts of property encoding that need not be inline: quantising floats, writing arrays
 * and strings, and raising the errors. Quantise inverts the decoder's arithmetic, trying
 * candidates through Dequantise. EncodeArray writes a count, then hands each cell to the inline
 * Encode, which comes back here for strings and quantised floats. Limits are checked before the
 * field they concern is written.
 */
#include "datatables/PropertyEncoder.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitAppender.h"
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

namespace demomend
{
namespace
{
	using FloatCoding = PropertyCoding::FloatCoding;

	// The quantised value of raw r, in the decoder's arithmetic.
	float Dequantise(const PropertyCoding& c, uint32_t raw)
	{
		// Needs 1 to 31 bits: 0 would make the divisor zero and 32 would overshift. Quantise
		// checks this before calling.
		const uint32_t divisor = (uint32_t(1) << c.m_BitCount) - 1;
		const float fraction = static_cast<float>(double(raw) / double(divisor));
		const float range = c.m_HighValue - c.m_LowValue;
		const float scaled = fraction * range;
		return scaled + c.m_LowValue;
	}

	// Gives the coding of an array's elements, either one stored at an offset from c or one built
	// into made. The result may refer into made, so made must outlive it.
	const PropertyCoding& ElementOf(const PropertyCoding& c, std::optional<PropertyCoding>& made)
	{
		// The offset counts from c's own address, so c must be the stored entry and not a copy of
		// it.
		if (c.m_ElementOffset != 0)
			return *(&c + c.m_ElementOffset);
		const SendPropDefinition* element = c.m_Definition->m_ArrayElement.get();
		if (!element)
			throw MalformedDemo("array property " + c.m_Definition->m_Name + " has no element definition");
		return made.emplace(*element);
	}
}

uint32_t PropertyEncoder::Quantise(const PropertyCoding& c, float value)
{
	const unsigned bits = c.m_BitCount;
	if (bits == 0 || bits >= 32)
		throw MalformedDemo("quantised float property " + c.m_Definition->m_Name + " needs 1 to 31 bits");
	const uint32_t steps = (uint32_t(1) << bits) - 1;
	const double range = double(c.m_HighValue) - double(c.m_LowValue);
	double fraction = range != 0 ? (double(value) - double(c.m_LowValue)) / range : 0;
	// The negated test catches NaN, which fails every comparison; llround needs a finite number.
	if (!(fraction >= 0))
		fraction = 0; // also NaN
	fraction = std::min(fraction, 1.0);
	// With 8 bits over 0 to 1, 0.5 gives 127.5 of 255 steps and rounds to 128.
	const uint32_t rounded = static_cast<uint32_t>(std::llround(fraction * steps));
	// The single-precision steps of decoding can land a neighbour of the
	// rounded raw value on the value itself: a decoded value comes back as
	// a raw value that decodes to it, the rounded one where it does.
	const uint32_t value32 = std::bit_cast<uint32_t>(value);
	// Bits are compared, not values, so -0.0 does not match a raw value that decodes to +0.0.
	if (std::bit_cast<uint32_t>(Dequantise(c, rounded)) == value32)
		return rounded;
	if (rounded > 0 && std::bit_cast<uint32_t>(Dequantise(c, rounded - 1)) == value32)
		return rounded - 1;
	if (rounded < steps && std::bit_cast<uint32_t>(Dequantise(c, rounded + 1)) == value32)
		return rounded + 1;
	return rounded;
}

void PropertyEncoder::ThrowIntBitCount(const PropertyCoding& c)
{
	throw MalformedDemo("integer property " + c.m_Definition->m_Name + " has more than 32 bits");
}

void PropertyEncoder::ThrowNoValue(const PropertyCoding& c)
{
	throw MalformedDemo("property " + c.m_Definition->m_Name + " has no value to encode");
}

void PropertyEncoder::ThrowCoordinateRange()
{
	throw MalformedDemo("coordinate out of range");
}

void PropertyEncoder::Encode(BitIOWriter& w, const SendPropDefinition& definition, const PropertyValue& value)
{
	Encode(w, PropertyCoding(definition), value);
}

template<typename Writer>
void PropertyEncoder::EncodeArray(Writer& w, const PropertyCoding& c, std::span<const PropertyValue> elements)
{
	std::optional<PropertyCoding> made;
	const PropertyCoding& element = ElementOf(c, made);
	if (element.m_Type == SendPropType::Array)
		throw MalformedDemo("array property " + c.m_Definition->m_Name + " has arrays as its elements");
	if (elements.size() > c.m_ArrayElements)
		throw MalformedDemo("too many elements for array property " + c.m_Definition->m_Name);
	// The count runs from 0 to the maximum inclusive: at most 4 elements take 3 bits, not 2.
	w.WriteUBits(elements.size(), static_cast<unsigned>(std::bit_width(c.m_ArrayElements)));
	for (const PropertyValue& cell : elements)
		Encode(w, element, cell);
}


template<typename Writer>
void PropertyEncoder::EncodeString(Writer& w, const char* text)
{
	const size_t length = std::strlen(text);
	// 511 is the largest length that the 9-bit field holds.
	if (length > 511)
		throw MalformedDemo("a string property holds at most 511 characters");
	w.WriteUBits(length, 9);
	w.WriteBytes(text, length);
}

// The header only declares these two templates, so each writer type must be instantiated here to
// link.
#define DEMOMEND_PROPERTY_ENCODER_FOR(W) \
	template void PropertyEncoder::EncodeArray(W&, const PropertyCoding&, std::span<const PropertyValue>); \
	template void PropertyEncoder::EncodeString(W&, const char*);

DEMOMEND_PROPERTY_ENCODER_FOR(BitIOWriter)
DEMOMEND_PROPERTY_ENCODER_FOR(BitAppender)

#undef DEMOMEND_PROPERTY_ENCODER_FOR
} // namespace demomend
