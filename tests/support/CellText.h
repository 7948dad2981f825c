#pragma once

#include "datatables/PropertyValue.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendPropType.h"

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>

using namespace demomend;

// A property cell as text, bit-exact for floats (NaN included), so that two
// decodings compare equal only when they stored the same bits.
inline std::string CellText(const SendPropDefinition& d, const PropertyValue& v)
{
	std::ostringstream os;
	switch (d.m_Type)
	{
	case SendPropType::Int: os << v.GetInt(); break;
	case SendPropType::Float: os << std::bit_cast<uint32_t>(v.GetFloat()); break;
	case SendPropType::Vector:
	case SendPropType::VectorXY:
		for (size_t i = 0; i < 3; ++i)
			os << std::bit_cast<uint32_t>(v.GetComponent(i)) << ",";
		break;
	case SendPropType::String: os << "'" << v.GetString() << "'"; break;
	case SendPropType::Array:
		for (const PropertyValue& cell : v.GetArray())
			os << "[" << CellText(*d.m_ArrayElement, cell) << "]";
		break;
	default: break;
	}
	return os.str();
}
