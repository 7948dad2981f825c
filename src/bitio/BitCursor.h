#pragma once

#include "bitio/MalformedDemo.h"
#include "bitio/BitCoding.h"
#include "bitio/BitIOReader.h"
#include "bitio/BitReads.h"
#include "bitio/ForceInline.h"
#include "bitio/WindowReads.h"
#include "common/PrintFlags.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace demomend
{
// A cursor for tight decoding loops over the range of a BitIOReader. It keeps
// the next bits in a 64-bit window, so that a field costs a mask and a shift,
// and all its state is plain values that stay in registers (where the
// reader's would be reloaded after every store of the loop). It reads like
// the reader and leaves the reader where it stopped on Sync().
//
// A read that does not fit the range is handed to the reader at the cursor's
// position, so that it fails with exactly the reader's exception; so are the
// reads WithReader() runs (variable-length integers, byte runs).
class BitCursor
{
public:
	explicit BitCursor(BitIOReader& reader)
		: m_Reader(reader), m_Data(reinterpret_cast<const unsigned char*>(reader.GetSharedData()->m_Data)),
		  m_Pos(reader.GetPosition().ToBits()), m_End(reader.EndPosition().ToBits()),
		  m_EndBytes(reader.EndPosition().BytesCeil())
	{
	}

	// A copy reads on from the same place; Resume() hands its progress back.
	// Loops that take a cursor by reference work on a local copy, which the
	// compiler can keep in registers.
	BitCursor(const BitCursor&) = default;
	BitCursor& operator=(const BitCursor&) = delete;

	void Resume(const BitCursor& copy)
	{
		m_Pos = copy.m_Pos;
		m_Window = copy.m_Window;
		m_Avail = copy.m_Avail;
	}

	// Moves the reader to the cursor's position.
	void Sync() { m_Reader.Seek(FromBits(m_Pos), Seek::Set); }

	uint64_t RemainingBits() const { return m_End - m_Pos; }
	// The position as an absolute bit count, as BitPosition::ToBits gives it.
	uint64_t GetBitPosition() const { return m_Pos; }

	DEMOMEND_FORCE_INLINE uint64_t ReadUBits(uint8_t bits, const char* typeName = BitIOTypeName<unsigned int>::Name)
	{
		if (bits > m_End - m_Pos) [[unlikely]]
		{
			Sync();
			return m_Reader.ReadUBits(bits, typeName); // raises the reader's error
		}
		return Take(bits);
	}

	template<typename T>
	DEMOMEND_FORCE_INLINE void Read(T& value, uint8_t bits)
	{
		if (bits > m_End - m_Pos) [[unlikely]]
		{
			Sync();
			m_Reader.Read(value, bits); // raises the reader's error
			return;
		}
		const uint64_t raw = Take(bits);
		value = bitreads::FromRaw<T>(raw);
	}

	// The compound fields. Where the range holds the longest form, the
	// fields are taken apart from one look at the window and skipped at
	// once (WindowReads); otherwise (near the end) they are read one by one
	// as the reader does, failing where it fails.
	DEMOMEND_FORCE_INLINE uint32_t ReadUBitVar()
	{
		if (m_End - m_Pos < WindowReads::UBitVarBits) [[unlikely]]
			return bitreads::UBitVar(*this);
		return WindowReads::UBitVar(*this);
	}

	// A 1-bit flag and, when it is 1, the UBitVar field after it: what a
	// property delta holds before each value. Returns the flag.
	DEMOMEND_FORCE_INLINE bool ReadFlaggedUBitVar(uint32_t& value)
	{
		if (m_End - m_Pos < WindowReads::FlaggedUBitVarBits) [[unlikely]]
		{
			if (!ReadUBits(1, BitIOTypeName<unsigned char>::Name))
				return false;
			value = ReadUBitVar();
			return true;
		}
		return WindowReads::FlaggedUBitVar(*this, value);
	}

	DEMOMEND_FORCE_INLINE float ReadBitNormal()
	{
		if (m_End - m_Pos < WindowReads::NormalBits) [[unlikely]]
			return bitreads::BitNormal(*this);
		return WindowReads::BitNormal(*this);
	}

	DEMOMEND_FORCE_INLINE float ReadBitCoordMP()
	{
		return CoordMP<bitcoding::CoordMPFractionBits>(bitcoding::CoordMPFractionStep);
	}
	DEMOMEND_FORCE_INLINE float ReadBitCoordMPLowPrecision()
	{
		return CoordMP<bitcoding::CoordMPLowPrecisionFractionBits>(bitcoding::CoordMPLowPrecisionFractionStep);
	}

	DEMOMEND_FORCE_INLINE float ReadBitCoordMPIntegral()
	{
		if (m_End - m_Pos < WindowReads::CoordMPIntegralBits) [[unlikely]]
			return bitreads::BitCoordMPIntegral(*this);
		return WindowReads::CoordMPIntegral(*this);
	}

	DEMOMEND_FORCE_INLINE float ReadBitCoord()
	{
		if (m_End - m_Pos < WindowReads::CoordBits) [[unlikely]]
			return bitreads::BitCoord(*this);
		return WindowReads::Coord(*this);
	}

	// Runs f on the reader at the cursor's position and goes on from where f
	// left the reader.
	template<typename F>
	auto WithReader(F&& f)
	{
		Sync();
		m_Avail = 0;
		if constexpr (std::is_void_v<decltype(f(m_Reader))>)
		{
			f(m_Reader);
			m_Pos = m_Reader.GetPosition().ToBits();
		}
		else
		{
			auto result = f(m_Reader);
			m_Pos = m_Reader.GetPosition().ToBits();
			return result;
		}
	}

	// As BitIOReader::ReadVarInt32: up to five bytes are looked at, and as
	// many are consumed as the value needs.
	uint32_t ReadVarInt32()
	{
		if (m_End - m_Pos < WindowReads::VarInt32Bits) [[unlikely]]
			return WithReader([](BitIOReader& r) { return r.ReadVarInt32(); });
		return WindowReads::VarInt32(*this);
	}

	void ReadBytes(char* dst, size_t count)
	{
		if (count > (m_End - m_Pos) / 8) [[unlikely]]
		{
			WithReader([&](BitIOReader& r) { r.ReadBytes(dst, count); }); // raises the reader's error
			return;
		}
		for (size_t i = 0; i < count; ++i)
			dst[i] = static_cast<char>(Take(8));
	}

	// Named reads: traced by the reader when -P vars is on, else plain.
	bool ReadBool(const char* name)
	{
		if (g_PrintVars) [[unlikely]]
			return WithReader([&](BitIOReader& r) { return r.ReadBool(name); });
		return ReadUBits(1, BitIOTypeName<unsigned char>::Name) != 0;
	}

	template<typename T>
	T Read(const char* name, uint8_t bits)
	{
		if (g_PrintVars) [[unlikely]]
			return WithReader([&](BitIOReader& r) { return r.Read<T>(name, bits); });
		T value;
		Read(value, bits);
		return value;
	}

	// Continues at an absolute bit position within the range (one that
	// GetBitPosition gave, or a later one a read of the same bits reached).
	void MoveTo(uint64_t bitPosition)
	{
		m_Pos = bitPosition;
		m_Window = 0;
		m_Avail = 0;
	}

	// The bytes the range is in, and where it ends: for readers that step
	// through them by themselves (UncheckedCursor).
	const unsigned char* Data() const { return m_Data; }
	uint64_t EndBitPosition() const { return m_End; }
	uint64_t EndBytes() const { return m_EndBytes; }

private:
	friend struct WindowReads;

	template<unsigned FractionBits>
	DEMOMEND_FORCE_INLINE float CoordMP(float fractionScale)
	{
		if (m_End - m_Pos < WindowReads::CoordMPBits<FractionBits>) [[unlikely]]
			return bitreads::BitCoordMP(*this, FractionBits, fractionScale);
		return WindowReads::CoordMP<FractionBits>(*this, fractionScale);
	}

	// At least `bits` (at most 57) bits in the window, which the range holds:
	// the window itself. Away from the end of the range the window is loaded
	// anew on every look: a load costs less than a branch on how full the
	// window is, which follows the data and is often mispredicted.
	DEMOMEND_FORCE_INLINE uint64_t Look(unsigned bits)
	{
		const uint64_t byte = m_Pos >> 3;
		if (byte + 8 <= m_EndBytes && std::endian::native == std::endian::little) [[likely]]
		{
			uint64_t word;
			std::memcpy(&word, m_Data + byte, 8);
			const unsigned offset = static_cast<unsigned>(m_Pos & 7);
			m_Window = word >> offset;
			m_Avail = 64 - offset;
			return m_Window;
		}
		if (bits > m_Avail)
			Refill();
		return m_Window;
	}

	// Passes over bits that Look() showed.
	DEMOMEND_FORCE_INLINE void Skip(unsigned bits)
	{
		m_Window >>= bits;
		m_Avail -= bits;
		m_Pos += bits;
	}

	// The next `bits` bits (0 to 64); the caller has checked the range.
	DEMOMEND_FORCE_INLINE uint64_t Take(unsigned bits)
	{
		if (bits > m_Avail) [[unlikely]]
		{
			Refill();
			if (bits > m_Avail) [[unlikely]]
			{
				// Wider than the window can hold at this offset.
				const uint64_t v = Load(m_Pos, bits);
				m_Pos += bits;
				m_Avail = 0;
				return v;
			}
		}
		const uint64_t v = bits >= 64 ? m_Window : m_Window & ((uint64_t(1) << bits) - 1);
		m_Window = bits >= 64 ? 0 : m_Window >> bits;
		m_Avail -= bits;
		m_Pos += bits;
		return v;
	}

	// Fills the window with the bits from the position on: 57 to 64 of them,
	// fewer near the end of the range.
	DEMOMEND_FORCE_INLINE void Refill()
	{
		const uint64_t byte = m_Pos >> 3;
		const unsigned offset = static_cast<unsigned>(m_Pos & 7);
		if (byte + 8 <= m_EndBytes && std::endian::native == std::endian::little) [[likely]]
		{
			uint64_t word;
			std::memcpy(&word, m_Data + byte, 8);
			m_Window = word >> offset;
			m_Avail = 64 - offset;
			return;
		}
		const uint64_t bytes = m_EndBytes - byte; // 0 to 7
		uint64_t word = 0;
		for (uint64_t i = 0; i < bytes; ++i)
			word |= uint64_t(m_Data[byte + i]) << (8 * i);
		m_Window = word >> offset;
		m_Avail = static_cast<unsigned>(bytes * 8 - offset);
	}

	DEMOMEND_FORCE_INLINE uint64_t Load(uint64_t pos, unsigned bits) const
	{
		const uint64_t byte = pos >> 3;
		const unsigned offset = static_cast<unsigned>(pos & 7);
		const unsigned count = (offset + bits + 7) / 8;
		uint64_t low = 0;
		for (unsigned i = 0; i < count && i < 8; ++i)
			low |= uint64_t(m_Data[byte + i]) << (8 * i);
		uint64_t word = low >> offset;
		if (count > 8)
			word |= uint64_t(m_Data[byte + 8]) << (64 - offset);
		return bits >= 64 ? word : word & ((uint64_t(1) << bits) - 1);
	}

	BitIOReader& m_Reader;
	const unsigned char* m_Data;
	uint64_t m_Pos;
	uint64_t m_End;
	// Bytes up to the one the range ends in: a load may touch all of them.
	uint64_t m_EndBytes;
	// The bits from m_Pos on, m_Avail of them valid.
	uint64_t m_Window = 0;
	unsigned m_Avail = 0;
};
} // namespace demomend
