/*
 * Reads bytes, strings, variable-length integers and scaled floats from any bit offset of a shared
 * buffer. The position is a byte index and a bit offset within that byte, so passing whole bytes
 * changes the index alone. Reads compare their size with what is left of the range before loading:
 * data that run short raise MalformedDemo, wrong arguments std::invalid_argument. Little-endian
 * machines take eight bytes a load where they can. The named reads wrap the plain ones and print
 * what they read when tracing is on.
 */
#include "bitio/BitIOReader.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitCoding.h"
#include "bitio/BitReads.h"
#include "common/PrintFlags.h"
#include "console/Console.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace demomend
{
namespace
{
	// Eight bytes of the data from byte `at` on, `offset` bits into it (the
	// byte after them must be readable when the offset is not 0).
	inline uint64_t LoadWord(const std::byte* data, size_t at, unsigned offset)
	{
		uint64_t word;
		std::memcpy(&word, data + at, 8);
		// At offset 3 the shift leaves 61 bits, and the low 3 bits of the ninth byte fill the top.
		// Offset 0 must skip this, since a shift by 64 is undefined.
		if (offset)
			word = (word >> offset) | (std::to_integer<uint64_t>(data[at + 8]) << (64 - offset));
		return word;
	}

	// The index of the lowest zero byte of a little-endian word, 8 if none:
	// the lowest byte that is zero sets the top bit of its lane (higher lanes
	// may be set falsely, the lowest never is).
	inline size_t FirstZeroByte(uint64_t word)
	{
		// For the bytes 'a', 'b', 0 the lowest mark is bit 23, and 23 / 8 gives index 2. A false
		// mark comes from the borrow of a zero byte below, as when 0x01 follows it, hence the
		// count from the low end.
		const uint64_t zeros = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
		return zeros ? static_cast<size_t>(std::countr_zero(zeros)) / 8 : 8;
	}
}

BitIOReader::BitIOReader(std::shared_ptr<std::byte[]> data, size_t byteCount)
	: BitIOBase(std::make_shared<SharedData>())
{
	// The pointer is taken before the move below empties data.
	m_SharedData->m_Data = data.get();
	m_SharedData->m_Owner = std::move(data);
	m_EndPos = BitPosition(byteCount, 0);
}

void BitIOReader::ThrowReadError(const char* typeName)
{
	throw MalformedDemo(std::string("void __cdecl BitIOReader::Read<") + typeName + ",void>(" + typeName +
		" &,unsigned char): Attempted to read beyond the end");
}

void BitIOReader::ThrowPeekError(const char* typeName)
{
	throw MalformedDemo(std::string("void __cdecl BitIOReader::Peek<") + typeName + ",void>(" + typeName +
		" &,const class BitPosition &,unsigned char) const: Attempted to peek beyond the end");
}

void BitIOReader::ReadBytes(char* dst, size_t count)
{
	// Checked as a whole first: a failure leaves the position unchanged.
	if (count > RemainingBits() / 8)
		ThrowPeekError(BitIOTypeName<char>::Name);
	if (m_Pos.m_Bits == 0)
	{
		// An empty reader has a null data pointer, which memcpy must not be given even for a
		// length of 0.
		if (count)
			std::memcpy(dst, m_SharedData->m_Data + m_Pos.m_Bytes, count);
	}
	else
		LoadUnalignedBytes(reinterpret_cast<std::byte*>(dst), count);
	m_Pos.m_Bytes += count;
}

void BitIOReader::LoadUnalignedBytes(std::byte* dst, size_t count) const
{
	// Steps a copy, as the callers decide whether the position moves: ReadBytes advances it,
	// PeekBytes does not.
	BitPosition at = m_Pos;
	size_t i = 0;
	if constexpr (std::endian::native == std::endian::little)
	{
		// Eight bytes a load; the ninth byte it takes bits from still holds
		// bits of the range, which goes on past a whole byte after the last.
		for (; i + 8 <= count; i += 8, at.m_Bytes += 8)
		{
			const uint64_t word = LoadBits(at, 64);
			std::memcpy(dst + i, &word, 8);
		}
	}
	// The rest goes byte by byte: of 11 bytes, 3 after one word. A big-endian machine copies all
	// of them here.
	for (; i < count; ++i, at.m_Bytes++)
		dst[i] = static_cast<std::byte>(LoadBits(at, 8));
}

void BitIOReader::PeekBytes(std::byte* dst, size_t count) const
{
	if (count > RemainingBits() / 8)
		ThrowPeekError(BitIOTypeName<std::byte>::Name);
	BitPosition at = m_Pos;
	if (at.m_Bits == 0)
	{
		if (count)
			std::memcpy(dst, m_SharedData->m_Data + at.m_Bytes, count);
		return;
	}
	LoadUnalignedBytes(dst, count);
}

std::string BitIOReader::ReadString(size_t maxChars)
{
	std::string result;
	ReadStringAppend(result, maxChars);
	return result;
}

// Appends to what result already holds. Each block uses up its full length of maxChars but stores
// one character less: with 300, the blocks are 256 and 44 long and hold at most 255 + 43 = 298
// characters.
void BitIOReader::ReadStringAppend(std::string& result, size_t maxChars)
{
	// Read in blocks of up to 256 bytes, each holding at most 255 characters:
	// a block ends at a zero byte (consumed, not stored) or when it is full.
	size_t remaining = maxChars;
	for (;;)
	{
		const size_t len = remaining < 256 ? remaining : 256;
		// Tested for every block, so a remainder below 2 after a full block throws as well.
		if (len < 2)
			throw std::invalid_argument("maxChars must be at least 2 (leave room for null terminator)");

		bool terminated = false;
		if constexpr (std::endian::native == std::endian::little)
		{
			if (RemainingBits() / 8 >= len + 9)
			{
				// The whole block and the bytes its last load touches lie in
				// the range: eight characters a load without a check, into a
				// buffer appended once.
				const std::byte* data = m_SharedData->m_Data + m_Pos.m_Bytes;
				const unsigned offset = m_Pos.m_Bits;
				// Stores are whole words at multiples of 8. In a full block the last one starts at
				// 248 and ends at 256, within the buffer.
				char block[256 + 8];
				size_t stored = 0;
				while (stored < len - 1)
				{
					const uint64_t word = LoadWord(data, stored, offset);
					std::memcpy(block + stored, &word, 8);
					const size_t first = FirstZeroByte(word);
					// Keeps the last load to the block's limit: at 248 of 255 only 7 characters
					// count, and a zero in the eighth byte is neither taken as the end nor
					// consumed.
					const size_t chunk = std::min<size_t>(len - 1 - stored, 8);
					if (first < chunk)
					{
						stored += first;
						terminated = true;
						break;
					}
					stored += chunk;
				}
				result.append(block, stored);
				m_Pos.m_Bytes += stored + (terminated ? 1 : 0);
				// When remaining equals len this was the last block, and the string ends without a
				// zero byte having been found.
				if (terminated || remaining == len)
					return;
				remaining -= len;
				continue;
			}
			// Up to eight characters from one load: the first zero byte among
			// them ends the string. The reads stop where the byte-by-byte ones
			// would, and fail at the same position.
			for (size_t stored = 0; stored < len - 1;)
			{
				const uint64_t available = RemainingBits() / 8;
				if (available == 0)
					ThrowReadError(BitIOTypeName<char>::Name);
				// The smallest of the block's free room, the whole bytes left in the range, and
				// one load.
				const unsigned chunk = static_cast<unsigned>(std::min<uint64_t>({ len - 1 - stored, available, 8 }));
				const uint64_t word = LoadBits(m_Pos, chunk * 8);
				const unsigned first = static_cast<unsigned>(FirstZeroByte(word));
				// A zero at or past chunk lies outside the bytes asked for and does not end the
				// string.
				if (first < chunk)
				{
					result.append(reinterpret_cast<const char*>(&word), first);
					m_Pos.m_Bytes += first + 1;
					terminated = true;
					break;
				}
				result.append(reinterpret_cast<const char*>(&word), chunk);
				// Moves on after each chunk, so that when the data run out the characters before
				// that point are already appended and passed.
				m_Pos.m_Bytes += chunk;
				stored += chunk;
			}
		}
		else
		{
			for (size_t stored = 0; stored < len - 1; ++stored)
			{
				if (RemainingBits() < 8)
					ThrowReadError(BitIOTypeName<char>::Name);
				const char c = static_cast<char>(LoadBits(m_Pos, 8));
				m_Pos.m_Bytes++;
				if (c == 0)
				{
					terminated = true;
					break;
				}
				result.push_back(c);
			}
		}

		if (terminated || remaining == len)
			return;
		remaining -= len;
	}
}

// Returns the length without the zero byte and moves past both, or returns NoString and leaves the
// position alone, though out may have been written by then. No terminator is added beyond what the
// loads copy.
size_t BitIOReader::TryReadStringInto(char* out, size_t room)
{
	if constexpr (std::endian::native == std::endian::little)
	{
		// Eight characters a load without a check where the range holds the
		// room and the byte after the last load.
		if (RemainingBits() / 8 < room + 9)
			return NoString;
		const std::byte* data = m_SharedData->m_Data + m_Pos.m_Bytes;
		const unsigned offset = m_Pos.m_Bits;
		for (size_t stored = 0; stored < room; stored += 8)
		{
			const uint64_t word = LoadWord(data, stored, offset);
			// Writes whole words, so out must hold room rounded up to a multiple of 8: a room of
			// 12 takes stores at 0 and 8, 16 bytes in all.
			std::memcpy(out + stored, &word, 8);
			if (const size_t first = FirstZeroByte(word); first < 8)
			{
				const size_t length = stored + first;
				// The last load can find a zero past the room: with a room of 12, one at 8 + 5 =
				// 13 is refused.
				if (length >= room)
					return NoString;
				m_Pos.m_Bytes += length + 1;
				return length;
			}
		}
	}
	return NoString;
}

uint32_t BitIOReader::PeekVarInt32() const
{
	uint32_t result = 0;
	BitPosition at = m_Pos;
	for (unsigned i = 0; i < 5; ++i, at.m_Bytes++)
	{
		// The first test keeps the subtraction from being made with a position past the end.
		if (at > m_EndPos || ToBitCount(m_EndPos) - ToBitCount(at) < 8)
			ThrowPeekError(BitIOTypeName<unsigned char>::Name);
		const uint32_t b = static_cast<uint32_t>(LoadBits(at, 8));
		// Seven value bits a byte, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300. In the fifth
		// byte, shifted by 28, only the low 4 bits fit the result.
		result |= (b & 0x7F) << (7 * i);
		if (!(b & 0x80))
			break;
	}
	return result;
}

uint32_t BitIOReader::ReadVarInt32()
{
	const uint32_t value = PeekVarInt32();
	unsigned n;
	// The length comes from the value, not from the bytes looked at: 300 passes 2 bytes. A 5 coded
	// as 0x85 0x00 passes only one.
	if (value < (1u << 7))
		n = 1;
	else if (value < (1u << 14))
		n = 2;
	else if (value < (1u << 21))
		n = 3;
	else if (value < (1u << 28))
		n = 4;
	else
		n = 5;
	Seek(FromBits(8 * n), demomend::Seek::Cur);
	return value;
}

float BitIOReader::ReadBitCoord()
{
	return bitreads::BitCoord(*this);
}

float BitIOReader::ReadBitAngle()
{
	unsigned int raw;
	Read(raw, bitcoding::AngleBits);
	// A raw 16384 gives 90 degrees. The product is made in double and rounded to float once.
	return static_cast<float>(raw * double(bitcoding::AngleStep));
}

float BitIOReader::ReadBitNormal()
{
	return bitreads::BitNormal(*this);
}

float BitIOReader::ReadBitCoordMP()
{
	// The fraction's width and step belong together: 5 bits with 1/32 here, 3 bits with 1/8 in the
	// low-precision form.
	return bitreads::BitCoordMP(*this, bitcoding::CoordMPFractionBits, bitcoding::CoordMPFractionStep);
}

float BitIOReader::ReadBitCoordMPLowPrecision()
{
	return bitreads::BitCoordMP(*this, bitcoding::CoordMPLowPrecisionFractionBits, bitcoding::CoordMPLowPrecisionFractionStep);
}

float BitIOReader::ReadBitCoordMPIntegral()
{
	return bitreads::BitCoordMPIntegral(*this);
}

void BitIOReader::ThrowSubReaderRange(const BitPosition& startPos, const BitPosition& endPos) const
{
	// Only chooses the message for a range already found bad. The last throw names endPos by
	// elimination, so the two tests must stay ahead of it.
	if (endPos < startPos)
		throw MalformedDemo("startPos must be in the range [0, endPos]");
	if (startPos < StartPosition())
		throw MalformedDemo("startPos must be in the range [StartPosition(), endPos]");
	throw MalformedDemo("endPos must be in the range [startPos, EndPosition()]");
}

void BitIOReader::Seek(const BitPosition& offset, demomend::Seek seekDir, bool backwards)
{
	// Worked out apart from m_Pos, so that a throw leaves the position as it was.
	BitPosition target;
	switch (seekDir)
	{
	// Set counts from the buffer's first bit, Start from the range's own: in a range that begins
	// at bit 100, Set with 120 and Start with 20 reach the same place.
	case demomend::Seek::Set:
		if (backwards)
			throw std::invalid_argument("backwards mode not valid for Seek::Set");
		if (offset < m_StartPos)
			throw MalformedDemo("Attempted to seek beyond the start");
		if (offset > m_EndPos)
			throw MalformedDemo("Attempted to seek beyond the end");
		target = offset;
		break;
	case demomend::Seek::Cur:
		if (backwards)
			target = m_Pos - offset;
		else
		{
			target = m_Pos + offset;
			if (target > m_EndPos)
				throw MalformedDemo("Attempted to seek beyond the end");
		}
		break;
	case demomend::Seek::End:
		if (backwards)
			throw std::invalid_argument("backwards mode not valid for Seek::End");
		// The offset counts back from the end, so 0 is the end itself.
		target = m_EndPos - offset;
		break;
	case demomend::Seek::Start:
		if (backwards)
			throw std::invalid_argument("backwards mode not valid for Seek::Start");
		target = m_StartPos + offset;
		break;
	default:
		throw std::invalid_argument("seekDir was not Seek::Set, Seek::Cur, Seek::End, or Seek::Start.");
	}
	m_Pos = target;
}

void BitIOReader::Seek(int64_t bits, demomend::Seek seekDir)
{
	if (bits < 0)
	{
		switch (seekDir)
		{
		case demomend::Seek::Set:
			throw std::invalid_argument("backwards mode not valid for Seek::Set");
		case demomend::Seek::End:
			throw std::invalid_argument("backwards mode not valid for Seek::End");
		case demomend::Seek::Start:
			throw std::invalid_argument("backwards mode not valid for Seek::Start");
		case demomend::Seek::Cur:
			// Negated as unsigned, since the lowest int64_t has no positive counterpart: -8
			// becomes 8, and that lowest value becomes 2^63.
			Seek(FromBits(uint64_t(0) - uint64_t(bits)), demomend::Seek::Cur, true);
			return;
		default:
			throw std::invalid_argument("seekDir was not Seek::Set, Seek::Cur, Seek::End, or Seek::Start.");
		}
	}
	Seek(FromBits(uint64_t(bits)), seekDir, false);
}

std::byte* BitIOReader::GetPtr() const
{
	// A pointer cannot express a bit offset, so a position inside a byte is refused.
	if (m_Pos.m_Bits != 0)
		throw std::logic_error("BitIOReader must be byte-aligned to call GetPtr()");
	return m_SharedData->m_Data + m_Pos.m_Bytes;
}

// Named reads -----------------------------------------------------------------

void BitIOReader::TraceBegin(const char* name, unsigned bits) const
{
	cc::Out << cc::Reset << cc::Magenta << GetPosition().ToBits() << ' ' << cc::Yellow << cc::Bold
			<< "Beginning read of " << name << " (" << bits << " bits)..." << cc::ResetEndl;
}

void BitIOReader::TraceEndPrefix() const
{
	// Called after a read, so the position printed is the one behind the field.
	cc::Out << cc::Reset << cc::Magenta << GetPosition().ToBits() << ' ' << cc::Yellow;
}

bool BitIOReader::ReadBool(const char* name)
{
	// The opening line needs both flags, the result line below g_PrintVars alone; a null name
	// silences both.
	if (g_PrintVars && g_PrintRaw && name)
		cc::Out << cc::Reset << cc::Magenta << GetPosition().ToBits() << ' ' << cc::Yellow << cc::Bold
				<< "Beginning read of " << name << " (bool)..." << cc::ResetEndl;
	unsigned char bit;
	Read(bit, 1);
	const bool value = bit != 0;
	if (g_PrintVars && name)
	{
		TraceEndPrefix();
		cc::Out << "Read " << name << " (bool): " << std::boolalpha << value << cc::ResetEndl;
	}
	return value;
}

std::string BitIOReader::ReadString(const char* name, size_t maxChars)
{
	if (g_PrintVars && g_PrintRaw && name)
		cc::Out << cc::Reset << cc::Magenta << GetPosition().ToBits() << ' ' << cc::Yellow << cc::Bold
				<< "Beginning read of " << name << " (" << maxChars << " chars max)..." << cc::ResetEndl;
	std::string value = ReadString(maxChars);
	if (g_PrintVars && name)
	{
		TraceEndPrefix();
		// The count is one more than the text's size, so "abc" shows as 4 chars.
		cc::Out << "Read " << name << " (" << (value.size() + 1) << " chars): " << cc::Visible{ value } << cc::ResetEndl;
	}
	return value;
}
} // namespace demomend
