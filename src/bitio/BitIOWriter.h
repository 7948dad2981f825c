#pragma once

#include "bitio/MalformedDemo.h"
#include "bitio/BitIOReader.h"

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace demomend
{
// Produces a bit stream in exactly the layout BitIOReader consumes. The writer
// owns a growing buffer (doubled as needed) and can be read back: its end is
// the high-water mark of everything written.
class BitIOWriter : public BitIOReader
{
public:
	BitIOWriter();

	// Makes room for `size` more bits at the position.
	void EnsureCapacity(const BitPosition& size)
	{
		const BitPosition newEnd = m_Pos + size;
		if (newEnd < m_StartPos) [[unlikely]]
			throw MalformedDemo("Negative BitPositions are not supported");
		const uint64_t needed = (newEnd - m_StartPos).BytesCeil();
		if (needed > m_SharedData->m_Ready) [[unlikely]]
			Grow(needed, size);
	}

	template<typename T>
	uint8_t Write(const T& value, uint8_t bits = 8 * sizeof(T))
	{
		if (bits > 8 * sizeof(T)) [[unlikely]]
			ThrowBitsRange();
		WriteUBits(ToRaw(value), bits);
		return bits;
	}

	// Writes the low `bits` bits (0 to 64) of value.
	void WriteUBits(uint64_t value, unsigned bits)
	{
		EnsureCapacity(FromBits(bits));
		if (bits < 64)
			value &= (uint64_t(1) << bits) - 1;
		std::byte* data = m_SharedData->m_Data + m_Pos.m_Bytes;
		const unsigned offset = m_Pos.m_Bits;
		if constexpr (std::endian::native == std::endian::little)
		{
			if (m_Pos.m_Bytes + 9 <= m_SharedData->m_Ready) [[likely]]
			{
				// Merge through one 64-bit word (and a ninth byte when needed),
				// keeping every bit outside the run.
				uint64_t word;
				std::memcpy(&word, data, 8);
				const uint64_t mask = (bits >= 64 ? ~uint64_t(0) : ((uint64_t(1) << bits) - 1)) << offset;
				word = (word & ~mask) | ((value << offset) & mask);
				std::memcpy(data, &word, 8);
				if (offset + bits > 64)
				{
					const unsigned high = offset + bits - 64;
					const uint8_t hmask = static_cast<uint8_t>((1u << high) - 1);
					const uint8_t hv = static_cast<uint8_t>(value >> (64 - offset));
					data[8] = static_cast<std::byte>((uint8_t(data[8]) & ~hmask) | (hv & hmask));
				}
				Advance(bits);
				UpdateEnd();
				return;
			}
		}
		WriteBits(data, &value, FromBits(bits), static_cast<uint8_t>(offset));
		Advance(bits);
		UpdateEnd();
	}

	// WriteUBits at `at`, a run inside what is written (a length filled in
	// afterwards); the position stays where it is.
	void WriteUBitsAt(const BitPosition& at, uint64_t value, unsigned bits)
	{
		if (at < m_StartPos || at > m_EndPos || bits > (m_EndPos - at).ToBits()) [[unlikely]]
			ThrowOverwriteRange();
		const BitPosition pos = m_Pos;
		m_Pos = at;
		WriteUBits(value, bits);
		m_Pos = pos;
	}

	void WriteBytes(const void* src, size_t count);
	void WriteString(std::string_view text);
	uint8_t WriteVarInt32(uint32_t value);
	uint8_t WriteBitCoord(float value);
	// Copies the next `size` bits of src and moves src past them.
	void WriteFrom(BitIOReader& src, const BitPosition& size);
	// Copies the bits of src from `start` to `end` (positions of its buffer,
	// inside its range); src itself does not move.
	void WriteRange(const BitIOReader& src, const BitPosition& start, const BitPosition& end);
	void PadToByte();

	// Copies `size` bits from src (stream order) to dst starting at bit
	// writeBitOffset of dst[0]; destination bits outside the run are kept.
	static void WriteBits(std::byte* dst, const void* src, const BitPosition& size, uint8_t writeBitOffset);

	size_t GetCapacity() const { return m_SharedData->m_Capacity; }

	// Gives the buffer room for at least `bytes` bytes from the start, in one
	// zeroed allocation, so that a writer whose final size is known roughly
	// does not grow by steps. Does nothing when it has that room already.
	void Reserve(size_t bytes);

private:
	// Copies `total` bits of src's buffer from bit `s` on; the caller has
	// checked that they lie inside src's range.
	void CopyBits(const BitIOReader& src, uint64_t s, uint64_t total);
	// Makes the first `needed` bytes ready: zeroes the next stretch of the
	// block, or grows it.
	void Grow(uint64_t needed, const BitPosition& size);
	[[noreturn]] static void ThrowBitsRange();
	[[noreturn]] static void ThrowOverwriteRange();

	void UpdateEnd()
	{
		if (m_EndPos < m_Pos)
			m_EndPos = m_Pos;
	}

	template<typename T>
	static uint64_t ToRaw(const T& value)
	{
		if constexpr (std::is_same_v<T, float>)
			return std::bit_cast<uint32_t>(value);
		else if constexpr (std::is_enum_v<T>)
			return static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value);
		else if constexpr (std::is_same_v<T, bool>)
			return value ? 1 : 0;
		else
			return static_cast<std::make_unsigned_t<T>>(value);
	}
};
} // namespace demomend
