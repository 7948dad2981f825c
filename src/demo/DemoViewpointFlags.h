#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>

namespace demomend
{
// Flag word of a view point. Only UseOrigin2 has a meaning here; the other
// bits are carried unchanged.
enum class DemoViewpointFlags : uint32_t
{
	None = 0,
	UseOrigin2 = 1 << 0,
};

DEMOMEND_BITIO_TYPENAME(DemoViewpointFlags, "enum DemoViewpointFlags");

constexpr bool HasFlag(DemoViewpointFlags flags, DemoViewpointFlags flag)
{
	return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(flag)) != 0;
}
} // namespace demomend
