#pragma once

#include "bitio/BitIOReader.h"

#include <cstdint>

namespace demomend
{
class BitIOWriter;

// An opaque run of bits inside a message, preceded on the wire by its length
// in bits. The run is kept as a reader over the file buffer: taking it copies
// no bytes, and writing it back copies exactly its bits.
namespace BitPayload
{
	// A shared empty reader: payload members start as copies of it, so that
	// building a message allocates nothing for them.
	const BitIOReader& Empty();

	// Takes the next `bits` bits of the reader as a payload and moves the
	// reader past them. A length beyond the reader's end raises the
	// sub-reader's range error.
	inline BitIOReader Take(BitIOReader& reader, uint64_t bits) { return reader.Take(FromBits(bits)); }

	// Reads a length of `lengthBits` bits, then takes that many bits.
	inline BitIOReader Read(BitIOReader& reader, uint8_t lengthBits)
	{
		unsigned int bits;
		reader.Read(bits, lengthBits);
		return Take(reader, bits);
	}

	// Size of a payload in bits: its whole range, wherever its position is.
	inline uint64_t SizeInBits(const BitIOReader& payload)
	{
		return payload.Size().ToBits();
	}

	// Size in whole bytes, rounded up, as descriptions show it.
	inline uint64_t SizeInBytes(const BitIOReader& payload) { return (SizeInBits(payload) + 7) / 8; }

	// Writes every bit of the payload from its start; the payload itself does
	// not move.
	void WriteBits(BitIOWriter& writer, const BitIOReader& payload);

	// Writes the payload's length in `lengthBits` bits, then its bits. A
	// payload too long for its length field raises std::length_error rather
	// than writing a length that would misframe the stream.
	void Write(BitIOWriter& writer, const BitIOReader& payload, uint8_t lengthBits);
}
} // namespace demomend
