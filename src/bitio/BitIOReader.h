#pragma once

#include "bitio/BitIOBase.h"
#include "bitio/BitIOTypeName.h"
#include "bitio/BitReads.h"
#include "bitio/Seek.h"
#include "common/PrintFlags.h"
#include "console/Console.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

namespace demomend
{
// A cursor over a shared, immutable byte buffer that reads bit fields of 0 to
// 64 bits at any bit position, least significant bit first. Reading past the
// end of the range raises std::out_of_range and leaves the reader unchanged.
// Copies share the buffer and move independently.
class BitIOReader : public BitIOBase
{
public:
	// ReadString limit meaning "no limit".
	static constexpr size_t NoLimit = std::numeric_limits<size_t>::max();

	// An empty reader; it shares no bytes and allocates nothing.
	BitIOReader() = default;
	BitIOReader(std::shared_ptr<std::byte[]> data, size_t byteCount);

	// Plain reads -------------------------------------------------------------

	template<typename T>
	void Read(T& value, uint8_t bits)
	{
		if (bits > RemainingBits()) [[unlikely]]
			ThrowReadError(BitIOTypeName<T>::Name);
		value = bitreads::FromRaw<T>(LoadBits(m_Pos, bits));
		Advance(bits);
	}

	template<typename T>
	void Peek(T& value, const BitPosition& offset, uint8_t bits) const
	{
		const BitPosition at = m_Pos + offset;
		if (at > m_EndPos || bits > ToBitCount(m_EndPos) - ToBitCount(at)) [[unlikely]]
			ThrowPeekError(BitIOTypeName<T>::Name);
		value = bitreads::FromRaw<T>(LoadBits(at, bits));
	}

	// The raw value of the next `bits` bits (0 to 64), checked like Read.
	uint64_t ReadUBits(uint8_t bits, const char* typeName = BitIOTypeName<unsigned int>::Name)
	{
		if (bits > RemainingBits()) [[unlikely]]
			ThrowReadError(typeName);
		const uint64_t v = LoadBits(m_Pos, bits);
		Advance(bits);
		return v;
	}

	// A variable-length unsigned field: 6 bits whose low 2 bits select how
	// many further bits (0, 4, 8 or 28) extend the 4 value bits above them.
	uint32_t ReadUBitVar() { return bitreads::UBitVar(*this); }

	void ReadBytes(char* dst, size_t count);
	void PeekBytes(std::byte* dst, size_t count) const;
	std::string ReadString(size_t maxChars);
	// ReadString's characters appended to `out`, whose storage is reused.
	void ReadStringAppend(std::string& out, size_t maxChars);
	// A string without a limit (up to its zero byte, which is consumed and not
	// stored) read into `out`, when it ends within `room` characters and the
	// range holds them all: returns its length. `out` takes up to room + 8
	// bytes. Otherwise returns NoString and leaves the position where it was,
	// for ReadStringAppend to read it (or fail) as usual.
	static constexpr size_t NoString = std::numeric_limits<size_t>::max();
	size_t TryReadStringInto(char* out, size_t room);
	uint32_t PeekVarInt32() const;
	uint32_t ReadVarInt32();
	float ReadBitCoord();
	float ReadBitAngle();

	// Property value codings: a normal component (sign and 11-bit
	// magnitude), and the multiplayer coordinates (flags, integer part and
	// a 5-bit, 3-bit or no fraction).
	float ReadBitNormal();
	float ReadBitCoordMP();
	float ReadBitCoordMPLowPrecision();
	float ReadBitCoordMPIntegral();

	// A reader over [startPos, endPos) of this one's range, sharing the buffer.
	BitIOReader SubReader(const BitPosition& startPos, const BitPosition& endPos) const
	{
		if (endPos < startPos || startPos < m_StartPos || endPos > m_EndPos) [[unlikely]]
			ThrowSubReaderRange(startPos, endPos);
		BitIOReader sub(*this);
		sub.m_StartPos = startPos;
		sub.m_Pos = startPos;
		sub.m_EndPos = endPos;
		return sub;
	}

	// The next `size` bits as a reader of their own, this one moved past
	// them: SubReader(position, position + size) and a seek by `size`, with
	// the sub-reader's range errors.
	BitIOReader Take(const BitPosition& size)
	{
		BitIOReader block = SubReader(m_Pos, m_Pos + size);
		m_Pos = block.m_EndPos;
		return block;
	}

	void Seek(const BitPosition& offset, demomend::Seek seekDir, bool backwards = false);
	void Seek(int64_t bits, demomend::Seek seekDir);

	std::byte* GetPtr() const;

	// Bits left between the position and the end of the range; 0 when a seek
	// that is not range-checked (Seek::Start) has put the position past the end.
	uint64_t RemainingBits() const
	{
		const uint64_t end = ToBitCount(m_EndPos), pos = ToBitCount(m_Pos);
		return pos < end ? end - pos : 0;
	}

	// Named reads: the plain reads above, traced under -P vars (and -P raw) --

	bool ReadBool(const char* name);

	template<typename T>
	void Read(const char* name, T& value, uint8_t bits)
	{
		if (g_PrintVars && g_PrintRaw && name) [[unlikely]]
			TraceBegin(name, bits);
		Read(value, bits);
		if (g_PrintVars && name) [[unlikely]]
			TraceEnd(name, bits, value);
	}

	template<typename T>
	T Read(const char* name, uint8_t bits)
	{
		T value;
		Read(name, value, bits);
		return value;
	}

	std::string ReadString(const char* name, size_t maxChars);

protected:
	// The writer copies bits straight out of a reader's buffer.
	friend class BitIOWriter;

	// A reader over bytes of its own (a writer's).
	explicit BitIOReader(std::shared_ptr<SharedData> data) : BitIOBase(std::move(data)) {}

	static constexpr uint64_t ToBitCount(const BitPosition& p) { return (p.m_Bytes << 3) + p.m_Bits; }

	void Advance(uint64_t bits)
	{
		const uint64_t b = uint64_t(m_Pos.m_Bits) + bits;
		m_Pos.m_Bytes += b >> 3;
		m_Pos.m_Bits = static_cast<uint8_t>(b & 7);
	}

	// `count` whole bytes from the position, which is off a byte boundary;
	// the caller has checked the range.
	void LoadUnalignedBytes(std::byte* dst, size_t count) const;

	// Assembles `bits` bits at `at`; the caller has checked the range.
	uint64_t LoadBits(const BitPosition& at, unsigned bits) const
	{
		const std::byte* data = m_SharedData->m_Data + at.m_Bytes;
		const unsigned offset = at.m_Bits;
		uint64_t word;
		if constexpr (std::endian::native == std::endian::little)
		{
			if (at.m_Bytes + 8 <= m_EndPos.BytesCeil()) [[likely]]
			{
				std::memcpy(&word, data, 8);
				word >>= offset;
				if (offset + bits > 64)
					word |= uint64_t(data[8]) << (64 - offset);
				return bits >= 64 ? word : word & ((uint64_t(1) << bits) - 1);
			}
		}
		// Only the bytes that hold the bits: none at all for a 0-bit read, which
		// may sit at (or past) the end of the range.
		const unsigned count = bits ? (offset + bits + 7) / 8 : 0;
		uint64_t low = 0;
		for (unsigned i = 0; i < count && i < 8; ++i)
			low |= uint64_t(data[i]) << (8 * i);
		word = low >> offset;
		if (count > 8)
			word |= uint64_t(data[8]) << (64 - offset);
		return bits >= 64 ? word : word & ((uint64_t(1) << bits) - 1);
	}

	[[noreturn]] static void ThrowReadError(const char* typeName);
	[[noreturn]] void ThrowSubReaderRange(const BitPosition& startPos, const BitPosition& endPos) const;
	[[noreturn]] static void ThrowPeekError(const char* typeName);

	// Field tracing -----------------------------------------------------------

	void TraceBegin(const char* name, unsigned bits) const;
	void TraceEndPrefix() const;

	template<typename T>
	void TraceEnd(const char* name, unsigned bits, const T& value) const
	{
		if constexpr (std::is_enum_v<T>)
		{
			// The name is looked up before anything is printed: a value without
			// a name raises, and must not leave half a line in the buffer.
			std::ostringstream text;
			text << value;
			TraceEndPrefix();
			cc::Out << "Read " << name << " (" << bits << "): " << text.view() << cc::ResetEndl;
		}
		else
		{
			TraceEndPrefix();
			cc::Out << "Read " << name << " (" << bits << "): ";
			if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, char> ||
				std::is_same_v<T, signed char>)
				cc::Out << static_cast<unsigned>(static_cast<unsigned char>(value));
			else
				cc::Out << value;
			cc::Out << cc::ResetEndl;
		}
	}
};
} // namespace demomend
