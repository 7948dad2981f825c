#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>
#include <ostream>

namespace demomend
{
// Sign-on progress of the connection. Values are kept and printed as numbers;
// 5 and 6 are the two states entity decoding relies on.
enum class ConnectionState : uint8_t
{
};

DEMOMEND_BITIO_TYPENAME(ConnectionState, "enum ConnectionState");

inline std::ostream& operator<<(std::ostream& os, ConnectionState state)
{
	return os << static_cast<unsigned>(state);
}
} // namespace demomend
