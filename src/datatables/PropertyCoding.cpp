/*
 * Settles once, from a property's definition, how its values are read, so that decoding is left
 * with a single switch. The full coding is built first: flags select the float coding, which is
 * then combined with the type into one kind. The packed coding is cut down from a finished full
 * coding and falls back to it for whatever it cannot hold. Array decoding works through the coding
 * of its element. A full coding points to its definition, which must outlive it.
 */
#include "datatables/PropertyCoding.h"

#include "bitio/MalformedDemo.h"
#include "bitio/ParseException.h"
#include "bitio/WindowReads.h"
#include "datatables/SendPropDefinition.h"

#include <bit>
#include <optional>
#include <stdexcept>
#include <string>

namespace demomend
{
namespace
{
	PropertyCoding::FloatCoding FloatCodingOf(SendPropFlags flags)
	{
		using FC = PropertyCoding::FloatCoding;
		// The order of these tests is part of the format: a property flagged both Coord and
		// NoScale is read as Coord. Swapping tests would consume a different number of bits and
		// put every later read out of step.
		if (HasFlag(flags, SendPropFlags::Coord))
			return FC::Coord;
		if (HasFlag(flags, SendPropFlags::CoordMPLowPrecision))
			return FC::CoordMPLowPrecision;
		if (HasFlag(flags, SendPropFlags::CoordMP))
			return FC::CoordMP;
		if (HasFlag(flags, SendPropFlags::CoordMPIntegral))
			return FC::CoordMPIntegral;
		if (HasFlag(flags, SendPropFlags::NoScale))
			return FC::NoScale;
		if (HasFlag(flags, SendPropFlags::Normal))
			return FC::Normal;
		return FC::Quantised;
	}

	// The longest form of one float of the coding.
	unsigned MaxFloatBits(PropertyCoding::FloatCoding coding, uint8_t bitCount)
	{
		using FC = PropertyCoding::FloatCoding;
		switch (coding)
		{
		case FC::Coord: return WindowReads::CoordBits;
		case FC::CoordMPLowPrecision: return WindowReads::CoordMPBits<bitcoding::CoordMPLowPrecisionFractionBits>;
		case FC::CoordMP: return WindowReads::CoordMPBits<bitcoding::CoordMPFractionBits>;
		case FC::CoordMPIntegral: return WindowReads::CoordMPIntegralBits;
		case FC::NoScale: return 32;
		case FC::Normal: return WindowReads::NormalBits;
		case FC::Quantised: return bitCount;
		}
		return 32;
	}

	uint8_t SignShiftOf(bool isUnsigned, uint8_t bitCount)
	{
		// With 12 bits the shift is 20: raw 0xFFF becomes 0xFFF00000 and comes back as -1. A count
		// of 0 would give a shift of 32, which is undefined on 32-bit values.
		if (isUnsigned || bitCount == 0 || bitCount >= 32)
			return 0;
		return static_cast<uint8_t>(32 - bitCount);
	}

	PropertyCoding::Kind KindOf(const PropertyCoding& c)
	{
		using K = PropertyCoding::Kind;
		const auto in = [&](K first) {
			// Relies on each group's kinds following the order of FloatCoding: Vector is 9 and
			// NoScale is 4, so a NoScale vector becomes kind 13.
			return static_cast<K>(static_cast<uint8_t>(first) + static_cast<uint8_t>(c.m_Float));
		};
		switch (c.m_Type)
		{
		case SendPropType::Int: return c.m_VarInt ? K::VarInt : K::Int;
		case SendPropType::Float: return in(K::Float);
		// m_NormalZ comes from the flag itself, not from m_Float: with both Coord and Normal set,
		// x and y are read as Coord and z is still derived.
		case SendPropType::Vector: return in(c.m_NormalZ ? K::NormalVector : K::Vector);
		case SendPropType::VectorXY: return in(K::VectorXY);
		case SendPropType::String: return K::String;
		case SendPropType::Array: return K::Array;
		// Such a type fails only when a value is decoded, not when its coding is built.
		default: return K::Unknown;
		}
	}
}

PropertyCoding::PropertyCoding(const SendPropDefinition& d)
	: m_Type(d.m_Type), m_Float(FloatCodingOf(d.m_Flags)), m_BitCount(d.m_BitCount),
	  m_VarInt(d.HasFlag(SendPropFlags::VarInt)), m_Unsigned(d.HasFlag(SendPropFlags::Unsigned)),
	  m_NormalZ(d.HasFlag(SendPropFlags::Normal)), m_ArrayElements(d.m_ArrayElements), m_LowValue(d.m_LowValue),
	  m_HighValue(d.m_HighValue), m_Definition(&d)
{
	// KindOf reads the type, float coding and flags from this object, so it has to run after the
	// initialisers.
	m_Kind = KindOf(*this);
	m_SignShift = SignShiftOf(m_Unsigned, m_BitCount);
}

PackedCoding::PackedCoding(const PropertyCoding& full)
	: m_Kind(full.m_Kind), m_BitCount(full.m_BitCount), m_Unsigned(full.m_Unsigned), m_SignShift(full.m_SignShift),
	  m_LowValue(full.m_LowValue), m_HighValue(full.m_HighValue)
{
	// The bit counts the full coding refuses stay its to refuse.
	const bool intRefused = full.m_Kind == Kind::Int && full.m_BitCount > 32;
	const bool floats = full.m_Kind >= Kind::Float && full.m_Kind < Kind::String;
	// With 0 bits the quantised divisor, 2^0 - 1, would be zero, and with 32 its shift would be
	// undefined.
	const bool quantisedRefused = floats && full.m_Float == PropertyCoding::FloatCoding::Quantised &&
		(full.m_BitCount == 0 || full.m_BitCount >= 32);
	if (intRefused || quantisedRefused || full.m_Kind >= Kind::String)
	{
		// The packed form has no definition to name in an error, so the full coding does the
		// throwing.
		m_Kind = Kind::Unknown;
		return;
	}
	if (m_Kind == Kind::Int)
		m_MaxBits = m_BitCount;
	else if (m_Kind == Kind::VarInt)
		m_MaxBits = WindowReads::VarInt32Bits;
	else
	{
		const unsigned component = MaxFloatBits(full.m_Float, m_BitCount);
		const uint8_t group = static_cast<uint8_t>((uint8_t(m_Kind) - uint8_t(Kind::Float)) / PropertyCoding::FloatCodingCount);
		// Float, Vector, NormalVector (x, y and the sign of z), VectorXY.
		static constexpr uint8_t Components[4] = { 1, 3, 2, 2 };
		// A 10-bit quantised vector is kind 15, so (15 - 2) / 7 gives group 1 and 3 * 10 = 30
		// bits. A NoScale normal vector is kind 20, group 2, and takes 2 * 32 + 1 = 65 bits with
		// the sign of z.
		m_MaxBits = static_cast<uint8_t>(component * Components[group] + (m_Kind >= Kind::NormalVector && m_Kind < Kind::VectorXY));
	}
}

void PropertyCoding::ThrowIntBitCount() const
{
	throw ParseException("Integer property " + m_Definition->m_Name + " has a bit count of " +
		std::to_string(m_BitCount) + ", more than 32");
}

void PropertyCoding::ThrowFloatBitCount() const
{
	throw ParseException("Quantised float property " + m_Definition->m_Name + " has a bit count of " +
		std::to_string(m_BitCount) + ", outside 1 to 31");
}

void PropertyCoding::ThrowType()
{
	throw MalformedDemo("Unexpected SendPropType during decoding");
}

template<typename Reader>
bool PropertyCoding::DecodeArray(Reader& reader, PropertyValue& value) const
{
	// The offset holds only inside the list it was set for; a coding copied elsewhere would point
	// at the wrong neighbour.
	const PropertyCoding* element = m_ElementOffset != 0 ? this + m_ElementOffset : nullptr;
	std::optional<PropertyCoding> made;
	if (!element)
	{
		const SendPropDefinition* definition = m_Definition->m_ArrayElement.get();
		if (!definition) [[unlikely]]
			throw ParseException("Array property " + m_Definition->m_Name + " has no element definition");
		if (definition->m_Type == SendPropType::Array) [[unlikely]]
			throw ParseException("Array property " + m_Definition->m_Name + " has arrays as its elements");
		element = &made.emplace(*definition);
	}

	// A maximum of 5 takes 3 bits, which can also hold 6 and 7, hence the check on count.
	const uint8_t countBits = static_cast<uint8_t>(std::bit_width(m_ArrayElements));
	const uint64_t count = reader.ReadUBits(countBits, BitIOTypeName<unsigned short>::Name);
	if (count > m_ArrayElements) [[unlikely]]
		throw ParseException("Array property " + m_Definition->m_Name + " has " + std::to_string(count) +
			" elements, more than its maximum of " + std::to_string(m_ArrayElements));

	// The count is the array's length: the elements after it are no part of
	// the value, though their cells keep what they held.
	bool changed;
	const std::span<PropertyValue> cells = value.EnsureArray(m_ArrayElements, changed);
	// Compared before the new length is stored; otherwise an array that only shrinks would be
	// reported as unchanged.
	changed |= value.GetArray().size() != count;
	// The |= decodes each element even once a change is known; a short-circuiting || would leave
	// bits unread.
	for (uint64_t i = 0; i < count; ++i)
		changed |= element->Decode(reader, cells[i]);
	value.SetArrayLength(static_cast<uint32_t>(count));
	return changed;
}

BitCursor PropertyCoding::DecodeArrayOutOfLine(BitCursor cursor, PropertyValue& value, bool& changed) const
{
	// Only this copy of the cursor advances, so the caller must resume from the returned one or it
	// would read the array's bits again.
	changed = DecodeArray(cursor, value);
	return cursor;
}

bool PropertyCoding::DecodeArrayOutOfLine(BitIOReader& reader, PropertyValue& value) const
{
	return DecodeArray(reader, value);
}
} // namespace demomend
