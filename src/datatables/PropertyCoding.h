#pragma once

#include "bitio/BitCursor.h"
#include "bitio/BitIOReader.h"
#include "bitio/ForceInline.h"
#include "datatables/PropertyValue.h"
#include "datatables/SendPropType.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <type_traits>

namespace demomend
{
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
	static constexpr uint8_t FloatCodingCount = uint8_t(FloatCoding::Quantised) + 1;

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
	bool m_Unsigned; // integers: not sign-extended, not zigzag-coded
	bool m_NormalZ;  // vectors: z follows from x and y and a sign bit
	// The type and the codings above in one, so that decoding a value takes
	// a single dispatch: a float or vector kind adds its FloatCoding to the
	// first kind of its group.
	enum class Kind : uint8_t
	{
		Int,
		VarInt,
		Float,
		Vector = Float + FloatCodingCount,
		NormalVector = Vector + FloatCodingCount, // z follows from x and y
		VectorXY = NormalVector + FloatCodingCount,
		String = VectorXY + FloatCodingCount,
		Array,
		Unknown, // a type that has no decoding
	};
	Kind m_Kind;
	// Fixed-width integers: how far a value is shifted up and back down to
	// extend its sign from m_BitCount bits; 0 for unsigned ones and for 32
	// bits, which need no extension.
	uint8_t m_SignShift;
	uint32_t m_ArrayElements;
	float m_LowValue;
	float m_HighValue;
	// Arrays: where the element's coding is, counted in codings from this
	// one; 0 when it has to be made from the definition.
	int32_t m_ElementOffset = 0;
	// The definition, for its name in errors and the element of an array.
	const SendPropDefinition* m_Definition;

	// Whether decoding checks the bit counts (a PackedCoding holds only
	// valid ones).
	static constexpr bool Checked = true;

private:
	friend struct PackedCoding;

	// The decoding of numbers, floats and vectors, on a PropertyCoding or a
	// PackedCoding: both have the fields these read, under the same names.
	template<typename C, bool VarInt, typename Reader>
	static bool DecodeInt(const C& c, Reader& reader, PropertyValue& value);
	template<typename C, FloatCoding Coding, typename Reader>
	static float DecodeFloat(const C& c, Reader& reader);
	template<typename C, FloatCoding Coding, typename Reader>
	static bool DecodeFloat(const C& c, Reader& reader, PropertyValue& value);
	template<typename C, FloatCoding Coding, bool NormalZ, typename Reader>
	static bool DecodeVector(const C& c, Reader& reader, PropertyValue& value);
	// The x and y of a vector into the cell's first two components, also
	// handed back; returns whether the cell changed (or held no vector).
	template<typename C, FloatCoding Coding, typename Reader>
	static bool DecodeXY(const C& c, Reader& reader, PropertyValue& value, float& x, float& y);
	template<typename Reader>
	bool DecodeString(Reader& reader, PropertyValue& value) const;
	template<typename Reader>
	bool DecodeArray(Reader& reader, PropertyValue& value) const;
	// Arrays on a cursor: out of line, and taking and returning the cursor by
	// value, so that the caller's cursor can stay in registers.
	BitCursor DecodeArrayOutOfLine(BitCursor cursor, PropertyValue& value, bool& changed) const;
	bool DecodeArrayOutOfLine(BitIOReader& reader, PropertyValue& value) const;

	[[noreturn]] void ThrowIntBitCount() const;
	[[noreturn]] void ThrowFloatBitCount() const;
	[[noreturn]] static void ThrowType();
};

static_assert(sizeof(PropertyCoding) == 32);

// What decoding a number, float or vector reads of its coding, in 16 bytes:
// the flat properties of a class in this form (SendTable::FlatCodings::
// m_Packed) put four a cache line, and the often changing ones at the front
// of the list into a few lines, which a delta reads before anything else of
// a property. Strings, arrays, kinds without a decoding and bit counts that
// do not fit their coding are left to the full coding.
struct alignas(16) PackedCoding
{
	using Kind = PropertyCoding::Kind;
	static constexpr bool Checked = false;

	PackedCoding() = default;
	explicit PackedCoding(const PropertyCoding& full);

	// Decodes as `full.Decode` does; `full` is the coding this was made of,
	// read only for what this does not hold.
	template<typename Reader>
	bool Decode(Reader& reader, PropertyValue& value, const PropertyCoding& full) const;
	// Decodes a number, float or vector; what this does not hold
	// (Kind::Unknown) is left to `other()`, whose result is returned.
	template<typename Reader, typename Other>
	bool DecodeOr(Reader& reader, PropertyValue& value, Other&& other) const;

	// Kind::Unknown where the full coding decides.
	Kind m_Kind = Kind::Unknown;
	uint8_t m_BitCount = 0;
	bool m_Unsigned = false;
	uint8_t m_SignShift = 0;
	float m_LowValue = 0;
	float m_HighValue = 0;
	// The most bits a value of this coding takes (0 for Kind::Unknown): a
	// range that holds as many holds the whole value, whatever its bits say.
	uint8_t m_MaxBits = 0;
};

static_assert(sizeof(PackedCoding) == 16);

// The float codings, for the cases of the dispatch.
#define DEMOMEND_FLOAT_CODINGS(X) \
	X(Coord) X(CoordMPLowPrecision) X(CoordMP) X(CoordMPIntegral) X(NoScale) X(Normal) X(Quantised)

// Each float and vector kind group spans one kind per float coding: the
// dispatch list, the enum and the spacing of the kinds must agree.
#define DEMOMEND_FLOAT_CODING_COUNT_ONE(C) +1
static_assert(0 DEMOMEND_FLOAT_CODINGS(DEMOMEND_FLOAT_CODING_COUNT_ONE) == PropertyCoding::FloatCodingCount);
#undef DEMOMEND_FLOAT_CODING_COUNT_ONE
static_assert(uint8_t(PropertyCoding::Kind::Vector) - uint8_t(PropertyCoding::Kind::Float) ==
	PropertyCoding::FloatCodingCount);

// The cases of the number, float and vector kinds in a dispatch on the kind
// of coding `self` of type C.
#define DEMOMEND_SCALAR_CASES(C, self) \
	case uint8_t(Kind::Int): \
		return PropertyCoding::DecodeInt<C, false>(self, reader, value); \
	case uint8_t(Kind::VarInt): \
		return PropertyCoding::DecodeInt<C, true>(self, reader, value); \
	DEMOMEND_FLOAT_CODINGS(DEMOMEND_FLOAT_CASE_##C)

#define DEMOMEND_FLOAT_CASE_OF(C, F) \
	case in(Kind::Float, FloatCoding::F): \
		return PropertyCoding::DecodeFloat<C, FloatCoding::F>(*this, reader, value); \
	case in(Kind::Vector, FloatCoding::F): \
		return PropertyCoding::DecodeVector<C, FloatCoding::F, false>(*this, reader, value); \
	case in(Kind::NormalVector, FloatCoding::F): \
		return PropertyCoding::DecodeVector<C, FloatCoding::F, true>(*this, reader, value); \
	case in(Kind::VectorXY, FloatCoding::F): \
	{ \
		float x, y; \
		return PropertyCoding::DecodeXY<C, FloatCoding::F>(*this, reader, value, x, y); \
	}
#define DEMOMEND_FLOAT_CASE_PropertyCoding(F) DEMOMEND_FLOAT_CASE_OF(PropertyCoding, F)
#define DEMOMEND_FLOAT_CASE_PackedCoding(F) DEMOMEND_FLOAT_CASE_OF(PackedCoding, F)

template<typename Reader>
DEMOMEND_FORCE_INLINE bool PropertyCoding::Decode(Reader& reader, PropertyValue& value) const
{
	// On the kind as a number: a group names only its first kind.
	constexpr auto in = [](Kind first, FloatCoding coding) {
		return static_cast<uint8_t>(static_cast<uint8_t>(first) + static_cast<uint8_t>(coding));
	};
	switch (static_cast<uint8_t>(m_Kind))
	{
		DEMOMEND_SCALAR_CASES(PropertyCoding, *this)
	case uint8_t(Kind::String):
		return DecodeString(reader, value);
	case uint8_t(Kind::Array):
		if constexpr (std::is_same_v<Reader, BitCursor>)
		{
			bool changed;
			reader.Resume(DecodeArrayOutOfLine(reader, value, changed));
			return changed;
		}
		else
			return DecodeArrayOutOfLine(reader, value);
	default:
		ThrowType();
	}
}

template<typename Reader>
DEMOMEND_FORCE_INLINE bool PackedCoding::Decode(Reader& reader, PropertyValue& value, const PropertyCoding& full) const
{
	return DecodeOr(reader, value, [&] { return full.Decode(reader, value); });
}

template<typename Reader, typename Other>
DEMOMEND_FORCE_INLINE bool PackedCoding::DecodeOr(Reader& reader, PropertyValue& value, Other&& other) const
{
	using FloatCoding = PropertyCoding::FloatCoding;
	constexpr auto in = [](Kind first, FloatCoding coding) {
		return static_cast<uint8_t>(static_cast<uint8_t>(first) + static_cast<uint8_t>(coding));
	};
	switch (static_cast<uint8_t>(m_Kind))
	{
		DEMOMEND_SCALAR_CASES(PackedCoding, *this)
	default:
		return other();
	}
}

#undef DEMOMEND_SCALAR_CASES
#undef DEMOMEND_FLOAT_CODINGS

template<typename C, bool VarInt, typename Reader>
DEMOMEND_FORCE_INLINE bool PropertyCoding::DecodeInt(const C& c, Reader& reader, PropertyValue& value)
{
	int32_t v;
	if constexpr (VarInt)
	{
		// Signed varints are zigzag-coded: 0, -1, 1, -2, ... as 0, 1, 2, 3.
		// Chosen by a mask rather than a branch.
		const uint32_t raw = reader.ReadVarInt32();
		const uint32_t zigzag = (raw >> 1) ^ (0u - (raw & 1));
		const uint32_t signedMask = uint32_t(c.m_Unsigned) - 1u;
		v = static_cast<int32_t>(raw ^ ((raw ^ zigzag) & signedMask));
	}
	else
	{
		if constexpr (C::Checked)
		{
			if (c.m_BitCount > 32) [[unlikely]]
				c.ThrowIntBitCount();
		}
		const char* typeName = c.m_Unsigned ? BitIOTypeName<unsigned int>::Name : BitIOTypeName<int>::Name;
		const uint32_t raw = static_cast<uint32_t>(reader.ReadUBits(c.m_BitCount, typeName));
		// Signed values extend their top bit: shifted up to bit 31, then
		// arithmetically back down.
		v = static_cast<int32_t>(raw << c.m_SignShift) >> c.m_SignShift;
	}
	// | rather than ||: no branch on what the data holds.
	const bool changed = unsigned(value.GetStorage() != PropertyValue::Storage::None) | unsigned(value.GetInt() != v);
	value.SetInt(v);
	return changed;
}

template<typename C, PropertyCoding::FloatCoding Coding, typename Reader>
DEMOMEND_FORCE_INLINE float PropertyCoding::DecodeFloat(const C& c, Reader& reader)
{
	if constexpr (Coding == FloatCoding::Coord)
		return reader.ReadBitCoord();
	else if constexpr (Coding == FloatCoding::CoordMPLowPrecision)
		return reader.ReadBitCoordMPLowPrecision();
	else if constexpr (Coding == FloatCoding::CoordMP)
		return reader.ReadBitCoordMP();
	else if constexpr (Coding == FloatCoding::CoordMPIntegral)
		return reader.ReadBitCoordMPIntegral();
	else if constexpr (Coding == FloatCoding::NoScale)
	{
		float raw;
		reader.Read(raw, 32);
		return raw;
	}
	else if constexpr (Coding == FloatCoding::Normal)
		return reader.ReadBitNormal();
	else
	{
		// Quantised: r / (2^n - 1) in double, rounded to float, then scaled
		// into [low, high] in single precision: difference, product, sum.
		if constexpr (C::Checked)
		{
			if (c.m_BitCount == 0 || c.m_BitCount >= 32) [[unlikely]]
				c.ThrowFloatBitCount();
		}
		const uint32_t raw = static_cast<uint32_t>(reader.ReadUBits(c.m_BitCount));
		const uint32_t divisor = (uint32_t(1) << c.m_BitCount) - 1;
		const float fraction = static_cast<float>(double(raw) / double(divisor));
		const float range = c.m_HighValue - c.m_LowValue;
		const float scaled = fraction * range;
		return scaled + c.m_LowValue;
	}
}

template<typename C, PropertyCoding::FloatCoding Coding, typename Reader>
DEMOMEND_FORCE_INLINE bool PropertyCoding::DecodeFloat(const C& c, Reader& reader, PropertyValue& value)
{
	const float v = DecodeFloat<C, Coding>(c, reader);
	// != is also true when either side is NaN
	const bool changed = unsigned(value.GetStorage() != PropertyValue::Storage::None) | unsigned(value.GetFloat() != v);
	value.SetFloat(v);
	return changed;
}

template<typename C, PropertyCoding::FloatCoding Coding, bool NormalZ, typename Reader>
DEMOMEND_FORCE_INLINE bool PropertyCoding::DecodeVector(const C& c, Reader& reader, PropertyValue& value)
{
	float x, y;
	bool changed = DecodeXY<C, Coding>(c, reader, value, x, y);
	float z;
	if constexpr (!NormalZ)
		z = DecodeFloat<C, Coding>(c, reader);
	else
	{
		// Kept as separate single-precision steps so that nothing is fused
		// or widened: z = sqrt(1 - (x*x + y*y)), and 0 where x and y already
		// reach the unit circle.
		const float xx = x * x;
		const float yy = y * y;
		const float sum = xx + yy;
		const float rest = 1.0f - sum;
		z = sum >= 1.0f ? 0.0f : std::sqrt(rest);
		unsigned char negative;
		reader.Read(negative, 1);
		// Negated by flipping the sign bit, without a branch on the data.
		z = std::bit_cast<float>(std::bit_cast<uint32_t>(z) ^ (uint32_t(negative & 1) << 31));
	}
	changed |= value.GetComponent(2) != z;
	value.SetComponent(2, z);
	return changed;
}

template<typename C, PropertyCoding::FloatCoding Coding, typename Reader>
DEMOMEND_FORCE_INLINE bool PropertyCoding::DecodeXY(const C& c, Reader& reader, PropertyValue& value, float& x, float& y)
{
	bool changed = value.GetStorage() != PropertyValue::Storage::None;
	x = DecodeFloat<C, Coding>(c, reader);
	changed |= value.GetComponent(0) != x;
	value.SetComponent(0, x);
	y = DecodeFloat<C, Coding>(c, reader);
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
} // namespace demomend
