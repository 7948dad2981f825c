/*
 * Turns test values into the library's property cells and writes them as bits. Each factory fills
 * one field and leaves the others at their defaults, and nothing records which one was used. The
 * definition's type alone decides which field ToCell reads, so an Int(5) written under a Float
 * definition comes out as 0. ToCell and Cells call each other for arrays, and EncodeValue sits on
 * top of both.
 */
#include "BuiltValue.h"

#include "bitio/BitIOWriter.h"
#include "datatables/PropertyCoding.h"
#include "datatables/PropertyEncoder.h"
#include "datatables/PropertyValue.h"
#include "datatables/SendPropDefinition.h"

#include <cstring>
#include <stdexcept>

using namespace demomend;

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

	PropertyValue BuiltValue::ToCell(const SendPropDefinition& d) const
	{
		PropertyValue cell;
		switch (d.m_Type)
		{
		case SendPropType::Int:
			cell.SetInt(m_Int);
			break;
		case SendPropType::Float:
			cell.SetFloat(m_Floats[0]);
			break;
		case SendPropType::Vector:
		case SendPropType::VectorXY:
			// VectorXY copies its third component too, which is 0 when the value came from the
			// VectorXY factory.
			for (size_t i = 0; i < 3; ++i)
				cell.SetComponent(i, m_Floats[i]);
			break;
		case SendPropType::String:
		{
			if (m_String.size() > 511)
				throw std::invalid_argument("a string property holds at most 511 characters");
			bool created;
			// The extra byte is the terminating zero, so the longest string accepted, 511
			// characters, copies 512 bytes.
			std::memcpy(cell.EnsureString(created), m_String.c_str(), m_String.size() + 1);
			break;
		}
		case SendPropType::Array:
		{
			const std::vector<PropertyValue> elements = Cells(d);
			bool created;
			// Room is requested for the definition's maximum, but only the given elements are
			// filled. With a maximum of 8 and 3 elements, cells 0 to 2 are set and the length
			// becomes 3.
			const auto cells = cell.EnsureArray(d.m_ArrayElements, created);
			for (size_t i = 0; i < elements.size(); ++i)
				cells[i] = elements[i];
			cell.SetArrayLength(static_cast<uint32_t>(elements.size()));
			break;
		}
		default:
			break;
		}
		return cell;
	}

	std::vector<PropertyValue> BuiltValue::Cells(const SendPropDefinition& d) const
	{
		// Checked before the loop below dereferences the element definition.
		if (!d.m_ArrayElement)
			throw std::invalid_argument("array property " + d.m_Name + " has no element definition");
		if (m_Elements.size() > d.m_ArrayElements)
			throw std::invalid_argument("too many elements for array property " + d.m_Name);
		std::vector<PropertyValue> cells;
		cells.reserve(m_Elements.size());
		for (const BuiltValue& element : m_Elements)
			cells.push_back(element.ToCell(*d.m_ArrayElement));
		return cells;
	}

	void EncodeValue(BitIOWriter& w, const SendPropDefinition& d, const BuiltValue& value)
	{
		// Arrays skip ToCell and hand their element cells straight to the array encoder.
		if (d.m_Type == SendPropType::Array)
			PropertyEncoder::EncodeArray(w, PropertyCoding(d), value.Cells(d));
		else
			PropertyEncoder::Encode(w, d, value.ToCell(d));
	}
}
