#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>
#include <ostream>

namespace demomend
{
// Kind of a user message. Values are kept and printed as numbers.
enum class UserMessageType : uint8_t
{
};

DEMOMEND_BITIO_TYPENAME(UserMessageType, "enum UserMessageType");

inline std::ostream& operator<<(std::ostream& os, UserMessageType type)
{
	return os << static_cast<unsigned>(type);
}
} // namespace demomend
