/*
 * Writes property values as bits, with the coding chosen from the definition alone. Encode
 * switches on the type and passes numbers to EncodeInt or EncodeFloat, where flags pick the
 * format; arrays come back to Encode with the element definition. A value built in the wrong form
 * is not detected: the member read here still has its default, so zero or an empty value is
 * written. A throw can leave the first parts of a vector or array in the writer.
 */
#include "PropertyEncoder.h"

#include "bitio/BitIOWriter.h"
#include "datatables/SendPropDefinition.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace demobuilder
{

	BuiltValue BuiltValue::Int(int32_t value)
	{
		BuiltValue v;
		v.m_Int = value;
		return v;
	}

	BuiltValue BuiltValue::Float(float value)
	{
		BuiltValue v;
		v.m_Floats[0] = value;
		return v;
	}

	BuiltValue BuiltValue::Vector(float x, float y, float z)
	{
		BuiltValue v;
		v.m_Floats = { x, y, z };
		return v;
	}

	BuiltValue BuiltValue::VectorXY(float x, float y)
	{
		BuiltValue v;
		v.m_Floats = { x, y, 0 };
		return v;
	}

	BuiltValue BuiltValue::String(std::string text)
	{
		BuiltValue v;
		v.m_String = std::move(text);
		return v;
	}

	BuiltValue BuiltValue::Array(std::vector<BuiltValue> elements)
	{
		BuiltValue v;
		v.m_Elements = std::move(elements);
		return v;
	}

	void PropertyEncoder::Encode(BitIOWriter& w, const SendPropDefinition& d, const BuiltValue& value)
	{
		switch (d.m_Type)
		{
		case SendPropType::Int:
			EncodeInt(w, d, value.m_Int);
			return;
		case SendPropType::Float:
			EncodeFloat(w, d, value.m_Floats[0]);
			return;
		case SendPropType::Vector:
			EncodeFloat(w, d, value.m_Floats[0]);
			EncodeFloat(w, d, value.m_Floats[1]);
			// std::signbit, unlike a comparison with 0, also tells -0.0 from 0.0.
			if (d.HasFlag(SendPropFlags::Normal))
				w.WriteUBits(std::signbit(value.m_Floats[2]) ? 1 : 0, 1); // z follows from x and y
			else
				EncodeFloat(w, d, value.m_Floats[2]);
			return;
		case SendPropType::VectorXY:
			EncodeFloat(w, d, value.m_Floats[0]);
			EncodeFloat(w, d, value.m_Floats[1]);
			return;
		case SendPropType::String:
		{
			// 511 is the largest length the 9-bit field holds.
			if (value.m_String.size() > 511)
				throw std::invalid_argument("a string property holds at most 511 characters");
			w.WriteUBits(value.m_String.size(), 9);
			w.WriteBytes(value.m_String.data(), value.m_String.size());
			return;
		}
		case SendPropType::Array:
		{
			if (!d.m_ArrayElement)
				throw std::invalid_argument("array property " + d.m_Name + " has no element definition");
			if (value.m_Elements.size() > d.m_ArrayElements)
				throw std::invalid_argument("too many elements for array property " + d.m_Name);
			// The count field must be able to hold the maximum itself: 15 elements need 4 bits, 16
			// need 5.
			w.WriteUBits(value.m_Elements.size(), static_cast<unsigned>(std::bit_width(d.m_ArrayElements)));
			for (const BuiltValue& element : value.m_Elements)
				Encode(w, *d.m_ArrayElement, element);
			return;
		}
		default:
			throw std::invalid_argument("property " + d.m_Name + " has no value to encode");
		}
	}

	void PropertyEncoder::EncodeInt(BitIOWriter& w, const SendPropDefinition& d, int32_t value)
	{
		// Negative values go out in two's complement: -3 in 6 bits is 61. The range is not checked
		// here.
		if (d.HasFlag(SendPropFlags::VarInt))
			w.WriteVarInt32(static_cast<uint32_t>(value));
		else
			w.WriteUBits(static_cast<uint32_t>(value), d.m_BitCount);
	}

	void PropertyEncoder::EncodeFloat(BitIOWriter& w, const SendPropDefinition& d, float value)
	{
		// The first matching flag wins, so the order of these tests matters. The bit count and
		// range are used only when none matches.
		if (d.HasFlag(SendPropFlags::Coord))
			w.WriteBitCoord(value);
		else if (d.HasFlag(SendPropFlags::CoordMPLowPrecision))
			WriteBitCoordMP(w, value, 3);
		else if (d.HasFlag(SendPropFlags::CoordMP))
			WriteBitCoordMP(w, value, 5);
		else if (d.HasFlag(SendPropFlags::CoordMPIntegral))
			WriteBitCoordMPIntegral(w, value);
		else if (d.HasFlag(SendPropFlags::NoScale))
			w.Write(value, 32);
		else if (d.HasFlag(SendPropFlags::Normal))
			WriteBitNormal(w, value);
		else
		{
			const unsigned bits = d.m_BitCount;
			if (bits == 0 || bits >= 32)
				throw std::invalid_argument("quantised float property " + d.m_Name + " needs 1 to 31 bits");
			// One less than the number of codes, so that both bounds have a code. With 8 bits over
			// 0 to 256, the value 12 gives 12 / 256 * 255 = 11.95, written as 12.
			const double steps = double((uint32_t(1) << bits) - 1);
			const double range = double(d.m_HighValue) - double(d.m_LowValue);
			double fraction = range != 0 ? (double(value) - double(d.m_LowValue)) / range : 0;
			// Values outside the range become the nearer bound, which keeps the code within its
			// bits.
			fraction = std::clamp(fraction, 0.0, 1.0);
			w.WriteUBits(static_cast<uint64_t>(std::llround(fraction * steps)), bits);
		}
	}

	void PropertyEncoder::WriteBitNormal(BitIOWriter& w, float value)
	{
		w.WriteUBits(std::signbit(value) ? 1 : 0, 1);
		// The cap at 1 keeps the result within 11 bits. -0.5 gives 1023.5, rounded away from zero
		// to 1024.
		const long magnitude = std::lround(std::min(std::fabs(value), 1.0f) * 2047.0f);
		w.WriteUBits(static_cast<uint64_t>(magnitude), 11);
	}

	void PropertyEncoder::WriteBitCoordMP(BitIOWriter& w, float value, unsigned fractionBits)
	{
		const float magnitude = std::fabs(value);
		const uint32_t integer = static_cast<uint32_t>(magnitude);
		// The fraction is cut, not rounded, so it can't carry into the integer.
		const uint32_t fraction = static_cast<uint32_t>((magnitude - float(integer)) * float(1u << fractionBits));
		// The integer is stored less one, so 11 bits reach 2048 and 14 bits reach 16384. With 3
		// fraction bits, -12.5 is written as 1, 1, 1, then 11 in 11 bits and 4 in 3 bits.
		const bool inBounds = integer <= 2048;
		if (integer > 16384)
			throw std::invalid_argument("coordinate out of range");
		w.WriteUBits(inBounds ? 1 : 0, 1);
		w.WriteUBits(integer != 0 ? 1 : 0, 1);
		w.WriteUBits(std::signbit(value) ? 1 : 0, 1);
		if (integer != 0)
			w.WriteUBits(integer - 1, inBounds ? 11 : 14);
		w.WriteUBits(fraction, fractionBits);
	}

	void PropertyEncoder::WriteBitCoordMPIntegral(BitIOWriter& w, float value)
	{
		const uint32_t integer = static_cast<uint32_t>(std::lround(std::fabs(value)));
		const bool inBounds = integer <= 2048;
		if (integer > 16384)
			throw std::invalid_argument("coordinate out of range");
		w.WriteUBits(inBounds ? 1 : 0, 1);
		w.WriteUBits(integer != 0 ? 1 : 0, 1);
		// Zero ends after two bits and has no sign, unlike in WriteBitCoordMP.
		if (integer == 0)
			return;
		w.WriteUBits(std::signbit(value) ? 1 : 0, 1);
		w.WriteUBits(integer - 1, inBounds ? 11 : 14);
	}

	void PropertyEncoder::WriteUBitVar(BitIOWriter& w, uint32_t value)
	{
		// The first 6 bits hold the low four bits of the value above a 2-bit selector, which tells
		// whether 0, 4, 8 or 28 more bits follow. 300 (0x12C) gives 12 * 4 + 2 = 50, then 18 in 8
		// bits.
		if (value < (1u << 4))
			w.WriteUBits(value << 2, 6);
		else if (value < (1u << 8))
		{
			w.WriteUBits(((value & 0xF) << 2) | 1, 6);
			w.WriteUBits(value >> 4, 4);
		}
		else if (value < (1u << 12))
		{
			w.WriteUBits(((value & 0xF) << 2) | 2, 6);
			w.WriteUBits(value >> 4, 8);
		}
		else
		{
			w.WriteUBits(((value & 0xF) << 2) | 3, 6);
			w.WriteUBits(value >> 4, 28);
		}
	}
}
