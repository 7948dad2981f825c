#include "bitio/BitIOWriter.h"
#include "bitio/KeptBlocks.h"
#include "bitio/MalformedDemo.h"
#include "bitio/BitWrites.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace demomend
{
namespace
{
	constexpr size_t InitialCapacity = 64;
	// How much of a block the writer zeroes ahead of itself at a time: small
	// enough to stay in the cache until it is written.
	constexpr size_t ZeroedAhead = 32 << 10;

	// Merges the low nbits (at most 57) of v into dst from bit `offset` (0..7),
	// byte by byte.
	void MergeBits(std::byte* dst, unsigned offset, uint64_t v, unsigned nbits)
	{
		unsigned done = 0;
		unsigned bit = offset;
		size_t i = 0;
		while (done < nbits)
		{
			const unsigned take = std::min(8 - bit, nbits - done);
			const uint8_t mask = static_cast<uint8_t>(((1u << take) - 1) << bit);
			const uint8_t part = static_cast<uint8_t>(((v >> done) << bit) & mask);
			dst[i] = static_cast<std::byte>((uint8_t(dst[i]) & ~mask) | part);
			done += take;
			bit = 0;
			++i;
		}
	}
}

BitIOWriter::BitIOWriter() : BitIOReader(std::make_shared<SharedData>())
{
	void* block = std::calloc(InitialCapacity, 1);
	if (!block)
		throw std::bad_alloc();
	m_SharedData->m_Buffer = block;
	m_SharedData->m_Data = static_cast<std::byte*>(block);
	m_SharedData->m_Capacity = InitialCapacity;
	m_SharedData->m_Ready = InitialCapacity;
}

void BitIOWriter::Grow(uint64_t needed, const BitPosition& size)
{
	SharedData& shared = *m_SharedData;
	if (needed <= shared.m_Capacity)
	{
		const size_t ready = static_cast<size_t>(std::min<uint64_t>(
			std::max<uint64_t>(needed, shared.m_Ready + ZeroedAhead), shared.m_Capacity));
		std::memset(shared.m_Data + shared.m_Ready, 0, ready - shared.m_Ready);
		shared.m_Ready = ready;
		return;
	}
	if (!shared.m_Buffer)
	{
		// Memory the writer does not own cannot grow.
		const BitPosition remaining = m_EndPos - m_Pos;
		throw std::out_of_range("Writing this much data (" + std::to_string(size.m_Bytes) + ":" +
			std::to_string(size.m_Bits) + ") would overflow the buffer (remaining " +
			std::to_string(remaining.m_Bytes) + ":" + std::to_string(remaining.m_Bits) + ")");
	}
	// A size no memory holds: only a demo's data asks for it. The message is
	// the one of the allocation that fails.
	if (needed > std::numeric_limits<size_t>::max() / 2)
		throw MalformedDemo(std::bad_alloc().what());
	const size_t newCapacity = static_cast<size_t>(needed) * 2;
	void* block = std::realloc(shared.m_Buffer, newCapacity);
	if (!block)
		throw std::bad_alloc();
	// Clear the new part so that every byte of the buffer is defined.
	std::memset(static_cast<std::byte*>(block) + shared.m_Ready, 0, newCapacity - shared.m_Ready);
	shared.m_Buffer = block;
	shared.m_Data = static_cast<std::byte*>(block);
	shared.m_Capacity = newCapacity;
	shared.m_Ready = newCapacity;
}

void BitIOWriter::Reserve(size_t bytes)
{
	SharedData& shared = *m_SharedData;
	if (!shared.m_Buffer || bytes <= shared.m_Capacity)
		return;
	// A fresh block rather than realloc: the thread's kept block of an
	// earlier pass, already faulted in, where there is one. What it holds
	// past the written bytes is zeroed a stretch at a time as the writer
	// gets there (Grow), not all at once.
	size_t size = 0;
	void* block = KeptBlocks::Take(KeptBlocks::Kind::Output, bytes, size, false);
	std::memcpy(block, shared.m_Data, shared.m_Ready);
	std::free(shared.m_Buffer);
	shared.m_Buffer = block;
	shared.m_Data = static_cast<std::byte*>(block);
	shared.m_Capacity = size;
}

void BitIOWriter::ThrowBitsRange()
{
	throw std::invalid_argument("bits must be in the range [0, sizeof(T) * 8]");
}

void BitIOWriter::ThrowOverwriteRange()
{
	throw std::out_of_range("BitIOWriter::WriteUBitsAt: the run is not inside what is written");
}

void BitIOWriter::WriteBits(std::byte* dst, const void* src, const BitPosition& size, uint8_t writeBitOffset)
{
	if (writeBitOffset > 7)
		throw std::invalid_argument("writeBitOffset must be in the range [0, 7]");

	const auto* s = static_cast<const std::byte*>(src);
	const uint64_t wholeBytes = size.m_Bytes;
	const unsigned restBits = size.m_Bits;

	if (writeBitOffset == 0)
	{
		if (wholeBytes)
			std::memcpy(dst, s, wholeBytes);
		if (restBits)
			MergeBits(dst + wholeBytes, 0, uint64_t(s[wholeBytes]), restBits);
		return;
	}

	// Move seven source bytes (56 bits) per step, then the rest byte by byte.
	uint64_t i = 0;
	for (; i + 7 <= wholeBytes; i += 7)
	{
		uint64_t v = 0;
		for (unsigned k = 0; k < 7; ++k)
			v |= uint64_t(s[i + k]) << (8 * k);
		MergeBits(dst + i, writeBitOffset, v, 56);
	}
	for (; i < wholeBytes; ++i)
		MergeBits(dst + i, writeBitOffset, uint64_t(s[i]), 8);
	if (restBits)
		MergeBits(dst + wholeBytes, writeBitOffset, uint64_t(s[wholeBytes]), restBits);
}

void BitIOWriter::WriteBytes(const void* src, size_t count)
{
	EnsureCapacity(BitPosition(count, 0));
	if constexpr (std::endian::native == std::endian::little)
	{
		if (m_Pos.m_Bits != 0)
		{
			// Off a byte boundary: eight bytes a store, each shifted up by
			// the offset with the bits it pushes out carried into the next.
			// The bits below the run in its first byte and above it in its
			// last are kept, as WriteBits keeps them; the room is there
			// already (the run ends inside the byte after its last whole one).
			const auto* s = static_cast<const unsigned char*>(src);
			unsigned char* d = reinterpret_cast<unsigned char*>(m_SharedData->m_Data + m_Pos.m_Bytes);
			const unsigned offset = m_Pos.m_Bits;
			const unsigned lowMask = (1u << offset) - 1;
			uint64_t carry = d[0] & lowMask;
			size_t i = 0;
			for (; i + 8 <= count; i += 8)
			{
				uint64_t v;
				std::memcpy(&v, s + i, 8);
				const uint64_t out = carry | (v << offset);
				std::memcpy(d + i, &out, 8);
				carry = v >> (64 - offset);
			}
			for (; i < count; ++i)
			{
				d[i] = static_cast<unsigned char>(carry | (unsigned(s[i]) << offset));
				carry = s[i] >> (8 - offset);
			}
			d[count] = static_cast<unsigned char>((d[count] & ~lowMask) | carry);
			m_Pos.m_Bytes += count;
			UpdateEnd();
			return;
		}
	}
	if (count)
		WriteBits(m_SharedData->m_Data + m_Pos.m_Bytes, src, BitPosition(count, 0), m_Pos.m_Bits);
	m_Pos.m_Bytes += count;
	UpdateEnd();
}

void BitIOWriter::WriteString(std::string_view text)
{
	bitwrites::String(*this, text);
}

uint8_t BitIOWriter::WriteVarInt32(uint32_t value)
{
	return bitwrites::VarInt32(*this, value);
}

uint8_t BitIOWriter::WriteBitCoord(float value)
{
	return bitwrites::BitCoord(*this, value);
}

void BitIOWriter::WriteFrom(BitIOReader& src, const BitPosition& size)
{
	const uint64_t total = size.ToBits();
	if (total > src.RemainingBits())
		throw MalformedDemo("void __cdecl BitIOReader::Read<unsigned char,void>(unsigned char &,unsigned char): "
								"Attempted to read beyond the end");
	CopyBits(src, src.m_Pos.ToBits(), total);
	src.m_Pos += size;
}

void BitIOWriter::WriteRange(const BitIOReader& src, const BitPosition& start, const BitPosition& end)
{
	if (start < src.StartPosition() || end > src.EndPosition() || end < start)
		throw MalformedDemo("void __cdecl BitIOReader::Read<unsigned char,void>(unsigned char &,unsigned char): "
								"Attempted to read beyond the end");
	CopyBits(src, start.ToBits(), (end - start).ToBits());
}

void BitIOWriter::CopyBits(const BitIOReader& src, uint64_t s, uint64_t total)
{
	if (total == 0)
		return;
	EnsureCapacity(FromBits(total));
	// Takes the next n bits (at most 64) of the source.
	const auto take = [&src, &s](unsigned n) {
		const uint64_t v = src.LoadBits(FromBits(s), n);
		s += n;
		return v;
	};

	// The same offset within a byte on both sides (as when a payload is
	// written back where it stood): the bits up to a byte boundary on their
	// own, then whole bytes.
	const unsigned offset = m_Pos.m_Bits;
	if ((s & 7) == offset && offset != 0 && total >= 8u - offset)
	{
		const unsigned head = 8u - offset;
		WriteUBits(take(head), head);
		total -= head;
	}

	if ((s & 7) == 0 && m_Pos.m_Bits == 0)
	{
		// Byte-aligned on both sides: a plain copy of the whole bytes.
		const uint64_t bytes = total >> 3;
		if (bytes)
			std::memcpy(m_SharedData->m_Data + m_Pos.m_Bytes, src.m_SharedData->m_Data + (s >> 3), bytes);
		s += bytes << 3;
		m_Pos.m_Bytes += bytes;
		UpdateEnd();
		if (const unsigned rest = static_cast<unsigned>(total & 7))
			WriteUBits(take(rest), rest);
		return;
	}

	uint64_t rest = total;
	if constexpr (std::endian::native == std::endian::little)
	{
		// Unaligned: 56 bits at a time straight from buffer to buffer while a
		// whole word can be loaded on both sides; bits around the run stay.
		constexpr uint64_t Mask56 = (uint64_t(1) << 56) - 1;
		const std::byte* from = src.m_SharedData->m_Data;
		const uint64_t fromEnd = src.EndPosition().BytesCeil();
		std::byte* to = m_SharedData->m_Data;
		const uint64_t toEnd = m_SharedData->m_Ready;
		uint64_t d = m_Pos.ToBits();
		if (rest >= 56)
		{
			if (m_Pos == m_EndPos && (d >> 3) + 8 <= toEnd)
			{
				// Appending: what follows the position is zero, so each word
				// is made from the last one's top byte and stored unread.
				const unsigned shift = static_cast<unsigned>(d & 7);
				uint64_t carry = uint64_t(to[d >> 3]) & ((1u << shift) - 1);
				while (rest >= 56 && (s >> 3) + 8 <= fromEnd && (d >> 3) + 8 <= toEnd)
				{
					uint64_t word;
					std::memcpy(&word, from + (s >> 3), 8);
					const uint64_t out = carry | (((word >> (s & 7)) & Mask56) << shift);
					std::memcpy(to + (d >> 3), &out, 8);
					carry = (out >> 56) & ((1u << shift) - 1);
					s += 56;
					d += 56;
					rest -= 56;
				}
			}
			while (rest >= 56 && (s >> 3) + 8 <= fromEnd && (d >> 3) + 8 <= toEnd)
			{
				uint64_t word;
				std::memcpy(&word, from + (s >> 3), 8);
				const uint64_t v = (word >> (s & 7)) & Mask56;
				uint64_t out;
				std::memcpy(&out, to + (d >> 3), 8);
				const unsigned shift = static_cast<unsigned>(d & 7);
				out = (out & ~(Mask56 << shift)) | (v << shift);
				std::memcpy(to + (d >> 3), &out, 8);
				s += 56;
				d += 56;
				rest -= 56;
			}
			m_Pos = FromBits(d);
			UpdateEnd();
		}
	}
	while (rest >= 56)
	{
		WriteUBits(take(56), 56);
		rest -= 56;
	}
	if (rest)
		WriteUBits(take(static_cast<unsigned>(rest)), static_cast<unsigned>(rest));
}

void BitIOWriter::PadToByte()
{
	const unsigned n = (m_EndPos - m_StartPos).m_Bits;
	if (n != 0)
		Write<unsigned char>(0, static_cast<uint8_t>(8 - n));
}
} // namespace demomend
