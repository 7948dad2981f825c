#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>
#include <ostream>

namespace demomend
{
// Bank of instance baselines a packet entities message reads entering
// entities from. Kept in 8 bits, sent in 1.
enum class BaselineIndex : uint8_t
{
	Baseline0 = 0,
	Baseline1 = 1,
};

DEMOMEND_BITIO_TYPENAME(BaselineIndex, "enum BaselineIndex");

inline std::ostream& operator<<(std::ostream& os, BaselineIndex index)
{
	return os << static_cast<unsigned>(index);
}
} // namespace demomend
