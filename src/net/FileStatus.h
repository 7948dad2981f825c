#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>
#include <ostream>

namespace demomend
{
// Status of a file transfer notice: one bit on the wire, printed as a number.
enum class FileStatus : uint8_t
{
};

DEMOMEND_BITIO_TYPENAME(FileStatus, "enum FileStatus");

inline std::ostream& operator<<(std::ostream& os, FileStatus status)
{
	return os << static_cast<unsigned>(status);
}
} // namespace demomend
