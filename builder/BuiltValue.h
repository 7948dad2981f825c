#pragma once

#include "datatables/PropertyValue.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace demomend;

namespace demomend
{
	class BitIOWriter;
	class SendPropDefinition;
}

namespace demobuilder
{
	// A property value in the form its definition's type takes: Int uses m_Int,
	// Float m_Floats[0], Vector and VectorXY the components, String m_String,
	// Array m_Elements (each in the form of the element definition).
	struct BuiltValue
	{
		int32_t m_Int = 0;
		std::array<float, 3> m_Floats{};
		std::string m_String;
		std::vector<BuiltValue> m_Elements;

		static BuiltValue Int(int32_t value);
		static BuiltValue Float(float value);
		static BuiltValue Vector(float x, float y, float z);
		static BuiltValue VectorXY(float x, float y);
		static BuiltValue String(std::string text);
		static BuiltValue Array(std::vector<BuiltValue> elements);

		// The value cell a decoder fills with this value (arrays: the cells
		// of the elements given, see Cells).
		PropertyValue ToCell(const SendPropDefinition& definition) const;
		// The cells of an array value's elements.
		std::vector<PropertyValue> Cells(const SendPropDefinition& arrayDefinition) const;
	};

	// Writes a value with the library's property encoder, as the definition
	// codes it; an array writes the elements it was given.
	void EncodeValue(BitIOWriter& writer, const SendPropDefinition& definition, const BuiltValue& value);
}
