#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>
#include <ostream>

namespace demomend
{
// Type of a game event key, 3 bits on the wire.
enum class GameEventDataType : uint8_t
{
	Local = 0, // ends a declaration's key list
	String = 1,
	Float = 2,
	Long = 3,
	Short = 4,
	Byte = 5,
	Bool = 6,
};

DEMOMEND_BITIO_TYPENAME(GameEventDataType, "enum GameEventDataType");

// Prints "GameEventDataType::Local" and so on; raises std::invalid_argument
// "type was not a valid GameEventDataType" for a value without a name.
std::ostream& operator<<(std::ostream& os, GameEventDataType type);
} // namespace demomend
