#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace demomend
{
// The compound bit fields on the writing side, written once for every writer
// type that offers WriteUBits(value, bits): BitIOWriter and BitAppender.
namespace bitwrites
{
	// The text's bytes and a terminating zero byte, unless the text ends
	// with one.
	template<typename Writer>
	void String(Writer& w, std::string_view text)
	{
		w.WriteBytes(text.data(), text.size());
		if (text.empty() || text.back() != '\0')
			w.WriteUBits(0, 8);
	}

	// Seven value bits and a continuation bit a byte, lowest first; returns
	// the bits written.
	template<typename Writer>
	uint8_t VarInt32(Writer& w, uint32_t value)
	{
		uint8_t written = 0;
		do
		{
			w.WriteUBits(value & 0x7F, 7);
			value >>= 7;
			w.WriteUBits(value != 0 ? 1 : 0, 1);
			written += 8;
		} while (value != 0);
		return written;
	}

	// Integer and fraction flags, then the sign, a 14-bit integer part less
	// one and a 5-bit fraction as far as they are present; returns the bits
	// written.
	template<typename Writer>
	uint8_t BitCoord(Writer& w, float value)
	{
		const bool sign = std::signbit(value);
		const float magnitude = std::fabs(value);
		float integral;
		const float fraction = std::modf(magnitude, &integral);
		// Out-of-range magnitudes (and NaN) have no integer value to convert;
		// only the low bits of a field are ever written, so they code as 0.
		const bool convertible = magnitude < 2147483648.0f;
		const int intval = convertible ? static_cast<int>(integral) : 0;
		const int fractval = convertible ? static_cast<int>(fraction * 32) : 0;

		w.WriteUBits(intval != 0, 1);
		w.WriteUBits(fractval != 0, 1);
		if (intval == 0 && fractval == 0)
			return 2;

		uint8_t written = 3;
		w.WriteUBits(sign, 1);
		if (intval != 0)
		{
			w.WriteUBits(uint64_t(intval - 1), 14);
			written += 14;
		}
		if (fractval != 0)
		{
			w.WriteUBits(uint64_t(fractval), 5);
			written += 5;
		}
		return written;
	}
}
} // namespace demomend
