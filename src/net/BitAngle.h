#pragma once

#include "bitio/BitCoding.h"

#include <cmath>
#include <cstdint>

namespace demomend
{
// A 16-bit angle: the wire value times 360/65536 degrees.
struct BitAngle
{
	using Wire = unsigned int;

	static constexpr float Step = bitcoding::AngleStep;

	static float Decode(Wire raw) { return static_cast<float>(raw * double(Step)); }

	// The angle in steps, truncated toward zero, as 16 bits. Values without an
	// integer step count (NaN, infinities, beyond 64 bits) come out as 0.
	static uint64_t Encode(float angle)
	{
		const float steps = angle / Step;
		if (!(std::fabs(steps) < 9.2e18f))
			return 0;
		return static_cast<uint64_t>(static_cast<int64_t>(steps)) & 0xFFFF;
	}
};
} // namespace demomend
