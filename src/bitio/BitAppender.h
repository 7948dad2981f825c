#pragma once

#include "bitio/BitWrites.h"
#include "bitio/ForceInline.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

namespace demomend
{
// A bit stream that is only ever appended to and read back as a whole, in
// the layout BitIOWriter writes: for coding many small fields again and
// comparing them, where a BitIOWriter's seekable positions cost more than
// the fields. Clear() keeps the buffer, so that reuse allocates nothing.
class BitAppender
{
public:
	void Clear() { m_Pos = 0; }

	// The bits written so far.
	uint64_t GetBitPosition() const { return m_Pos; }

	// Writes the low `bits` bits (0 to 64) of value.
	DEMOMEND_FORCE_INLINE void WriteUBits(uint64_t value, unsigned bits)
	{
		if (bits == 0)
			return;
		if (bits < 64)
			value &= (uint64_t(1) << bits) - 1;
		const uint64_t word = m_Pos >> 6;
		const unsigned offset = static_cast<unsigned>(m_Pos & 63);
		if (word + 2 > m_Words.size()) [[unlikely]]
			m_Words.resize(std::max<size_t>(64, m_Words.size() * 2), 0);
		// A word is set by the field that begins it or runs into it, so its
		// bits past the position are zero when a field is added to it.
		if (offset == 0)
			m_Words[word] = value;
		else
		{
			m_Words[word] |= value << offset;
			if (offset + bits > 64)
				m_Words[word + 1] = value >> (64 - offset);
		}
		m_Pos += bits;
	}

	template<typename T>
	void Write(const T& value, unsigned bits)
	{
		if constexpr (std::is_same_v<T, float>)
			WriteUBits(std::bit_cast<uint32_t>(value), bits);
		else
			WriteUBits(static_cast<uint64_t>(value), bits);
	}

	// Eight bytes a field, then the last one to seven in one field.
	void WriteBytes(const void* src, size_t count)
	{
		const auto* bytes = static_cast<const unsigned char*>(src);
		size_t i = 0;
		for (; i + 8 <= count; i += 8)
		{
			uint64_t v;
			std::memcpy(&v, bytes + i, 8);
			WriteUBits(v, 64);
		}
		if (i < count)
		{
			uint64_t v = 0;
			std::memcpy(&v, bytes + i, count - i);
			WriteUBits(v, static_cast<unsigned>(8 * (count - i)));
		}
	}

	// bitwrites::String's bits: the text's bytes and a terminating zero
	// byte unless the text ends with one, the zero in the field of the last
	// bytes.
	void WriteString(std::string_view text)
	{
		const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
		const size_t count = text.size();
		size_t i = 0;
		for (; i + 8 <= count; i += 8)
		{
			uint64_t v;
			std::memcpy(&v, bytes + i, 8);
			WriteUBits(v, 64);
		}
		const size_t rest = count - i;
		uint64_t v = 0;
		if (rest >= 4)
		{
			// Two loads of four that overlap where fewer than eight are left.
			uint32_t low, high;
			std::memcpy(&low, bytes + i, 4);
			std::memcpy(&high, bytes + i + rest - 4, 4);
			v = low | (uint64_t(high) << (8 * (rest - 4)));
		}
		else
			for (size_t k = 0; k < rest; ++k)
				v |= uint64_t(bytes[i + k]) << (8 * k);
		const bool terminate = count == 0 || text.back() != '\0';
		WriteUBits(v, static_cast<unsigned>(8 * (rest + (terminate ? 1 : 0))));
	}
	uint8_t WriteVarInt32(uint32_t value) { return bitwrites::VarInt32(*this, value); }
	uint8_t WriteBitCoord(float value) { return bitwrites::BitCoord(*this, value); }

	// The bytes that hold the bits, least significant bit first; at least
	// (GetBitPosition() + 7) / 8 of them.
	const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(m_Words.data()); }
	uint64_t SizeInBytes() const { return m_Words.size() * 8; }

private:
	std::vector<uint64_t> m_Words;
	uint64_t m_Pos = 0;
};

static_assert(std::endian::native == std::endian::little, "BitAppender's words are its bytes in stream order");
} // namespace demomend
