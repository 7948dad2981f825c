#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>
#include <ostream>

namespace demomend
{
// Value type of a send table property: 8 bits in memory, 5 bits on the wire.
enum class SendPropType : uint8_t
{
	Int = 0,
	Float = 1,
	Vector = 2,
	VectorXY = 3,
	String = 4,
	Array = 5,
	Datatable = 6,
};

DEMOMEND_BITIO_TYPENAME(SendPropType, "enum SendPropType");

// Prints "SendPropType::Int" and so on; a value that is no enumerator raises
// std::invalid_argument "msg was not a valid SendPropType".
std::ostream& operator<<(std::ostream& os, SendPropType type);
} // namespace demomend
