#pragma once

#include "bitio/BitCursor.h"
#include "bitio/BitIOReader.h"
#include "bitio/ForceInline.h"
#include "datatables/PropertyValue.h"
#include "datatables/SendPropType.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <type_traits>

class SendPropDefinition;

// What decoding a property's value needs from its definition, packed into 32
// bytes with the choices between codings already made. Entities decode through
// their table's list of codings, which stays small enough to be kept in cache
// while the definitions themselves are not touched.
struct PropertyCoding
{
	// How a float (or a vector component) is coded: the first of the flags
	// that applies, in this order.
	enum class FloatCoding : uint8_t
	{
		Coord,
		CoordMPLowPrecision,
		CoordMP,
		CoordMPIntegral,
		NoScale,
		Normal,
		Quantised,
	};

	explicit PropertyCoding(const SendPropDefinition& definition);

	// Decodes one value into the cell; returns whether the cell's value
	// changed. Reader is BitIOReader or BitCursor; the cursor hands strings
	// and arrays to its reader.
	template<typename Reader>
	bool Decode(Reader& reader, PropertyValue& value) const;

	SendPropType m_Type;
	FloatCoding m_Float;
	uint8_t m_BitCount;
	bool m_VarInt;   // integers: variable-length coding
	bool m_Unsigned; // integers: only the message of a read past the end differs
	bool m_NormalZ;  // vectors: z follows from x and y and a sign bit
	uint32_t m_ArrayElements;
	float m_LowValue;
	float m_HighValue;
	// Arrays: where the element's coding is, counted in codings from this
	// one; 0 when it has to be made from the definition.
	int32_t m_ElementOffset = 0;
	// The definition, for its name in errors and the element of an array.
	const SendPropDefinition* m_Definition;

private:
	template<typename Reader>
	int32_t DecodeInt(Reader& reader) const;
	template<typename Reader>
	float DecodeFloat(Reader& reader) const;
	// The x and y of a vector into the cell's first two components, also
	// handed back; returns whether the cell changed (or held no vector).
	template<typename Reader>
	bool DecodeXY(Reader& reader, PropertyValue& value, float& x, float& y) const;
	template<typename Reader>
	bool DecodeString(Reader& reader, PropertyValue& value) const;
	template<typename Reader>
	bool DecodeArray(Reader& reader, PropertyValue& value) const;
	// Arrays on a cursor: out of line, and taking and returning the cursor by
	// value, so that the caller's cursor can stay in registers.
	BitCursor DecodeArrayOn(BitCursor cursor, PropertyValue& value, bool& changed) const;
	bool DecodeArrayOn(BitIOReader& reader, PropertyValue& value) const;

	[[noreturn]] void ThrowIntBitCount() const;
	[[noreturn]] void ThrowFloatBitCount() const;
	[[noreturn]] static void ThrowType();
};

static_assert(sizeof(PropertyCoding) == 32);

template<typename Reader>
DEMOMEND_FORCE_INLINE bool PropertyCoding::Decode(Reader& reader, PropertyValue& value) const
{
	switch (m_Type)
	{
	case SendPropType::Int:
	{
		const int32_t v = DecodeInt(reader);
		const bool changed = value.GetStorage() != PropertyValue::Storage::None || value.GetInt() != v;
		value.SetInt(v);
		return changed;
	}
	case SendPropType::Float:
	{
		const float v = DecodeFloat(reader);
		// != is also true when either side is NaN
		const bool changed = value.GetStorage() != PropertyValue::Storage::None || value.GetFloat() != v;
		value.SetFloat(v);
		return changed;
	}
	case SendPropType::Vector:
	{
		float x, y;
		bool changed = DecodeXY(reader, value, x, y);
		float z;
		if (!m_NormalZ)
			z = DecodeFloat(reader);
		else
		{
			// Kept as separate single-precision steps so that nothing is
			// fused or widened: z = sqrt(1 - (x*x + y*y)), NaN above 1.
			const float xx = x * x;
			const float yy = y * y;
			const float sum = xx + yy;
			const float rest = 1.0f - sum;
			z = std::sqrt(rest);
			unsigned char negative;
			reader.Read(negative, 1);
			if (negative)
				z = -z;
		}
		changed |= value.GetComponent(2) != z;
		value.SetComponent(2, z);
		return changed;
	}
	case SendPropType::VectorXY:
	{
		float x, y;
		return DecodeXY(reader, value, x, y);
	}
	case SendPropType::String:
		return DecodeString(reader, value);
	case SendPropType::Array:
		if constexpr (std::is_same_v<Reader, BitCursor>)
		{
			bool changed;
			reader.Resume(DecodeArrayOn(reader, value, changed));
			return changed;
		}
		else
			return DecodeArrayOn(reader, value);
	default:
		ThrowType();
	}
}

template<typename Reader>
DEMOMEND_FORCE_INLINE int32_t PropertyCoding::DecodeInt(Reader& reader) const
{
	if (m_VarInt)
		return static_cast<int32_t>(reader.ReadVarInt32());
	if (m_BitCount > 32) [[unlikely]]
		ThrowIntBitCount();
	// Not sign-extended: signed and unsigned properties read alike and differ
	// only in the message of a read past the end.
	const char* typeName = m_Unsigned ? BitIOTypeName<unsigned int>::Name : BitIOTypeName<int>::Name;
	return static_cast<int32_t>(static_cast<uint32_t>(reader.ReadUBits(m_BitCount, typeName)));
}

template<typename Reader>
DEMOMEND_FORCE_INLINE float PropertyCoding::DecodeFloat(Reader& reader) const
{
	switch (m_Float)
	{
	case FloatCoding::Coord:
		return reader.ReadBitCoord();
	case FloatCoding::CoordMPLowPrecision:
		return reader.ReadBitCoordMPLowPrecision();
	case FloatCoding::CoordMP:
		return reader.ReadBitCoordMP();
	case FloatCoding::CoordMPIntegral:
		return reader.ReadBitCoordMPIntegral();
	case FloatCoding::NoScale:
	{
		float raw;
		reader.Read(raw, 32);
		return raw;
	}
	case FloatCoding::Normal:
		return reader.ReadBitNormal();
	case FloatCoding::Quantised:
		break;
	}

	// Quantised: r / (2^n - 1) in double, rounded to float, then scaled into
	// [low, high] in single precision: difference, product, sum.
	if (m_BitCount == 0 || m_BitCount >= 32) [[unlikely]]
		ThrowFloatBitCount();
	const uint32_t raw = static_cast<uint32_t>(reader.ReadUBits(m_BitCount));
	const uint32_t divisor = (uint32_t(1) << m_BitCount) - 1;
	const float fraction = static_cast<float>(double(raw) / double(divisor));
	const float range = m_HighValue - m_LowValue;
	const float scaled = fraction * range;
	return scaled + m_LowValue;
}

template<typename Reader>
DEMOMEND_FORCE_INLINE bool PropertyCoding::DecodeXY(Reader& reader, PropertyValue& value, float& x, float& y) const
{
	bool changed = value.GetStorage() != PropertyValue::Storage::None;
	x = DecodeFloat(reader);
	changed |= value.GetComponent(0) != x;
	value.SetComponent(0, x);
	y = DecodeFloat(reader);
	changed |= value.GetComponent(1) != y;
	value.SetComponent(1, y);
	return changed;
}

template<typename Reader>
DEMOMEND_FORCE_INLINE bool PropertyCoding::DecodeString(Reader& reader, PropertyValue& value) const
{
	unsigned short length;
	reader.Read(length, 9);

	char text[PropertyValue::StringCapacity];
	reader.ReadBytes(text, length);
	text[length] = 0;

	bool created;
	char* buffer = value.EnsureString(created);
	const bool changed = created || std::strcmp(buffer, text) != 0;
	// Bytes after the terminator keep whatever they held.
	std::memcpy(buffer, text, size_t(length) + 1);
	return changed;
}
