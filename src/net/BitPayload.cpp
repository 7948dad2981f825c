#include "net/BitPayload.h"

#include "bitio/BitIOWriter.h"

#include <stdexcept>
#include <string>

namespace BitPayload
{
	const BitIOReader& Empty()
	{
		static const BitIOReader s_Empty;
		return s_Empty;
	}

	BitIOReader Take(BitIOReader& reader, uint64_t bits)
	{
		const BitPosition start = reader.GetPosition();
		BitIOReader payload = reader.SubReader(start, start + FromBits(bits));
		reader.Seek(FromBits(bits), Seek::Cur);
		return payload;
	}

	BitIOReader Read(BitIOReader& reader, uint8_t lengthBits)
	{
		unsigned int bits;
		reader.Read(bits, lengthBits);
		return Take(reader, bits);
	}

	void WriteBits(BitIOWriter& writer, const BitIOReader& payload)
	{
		BitIOReader from = payload;
		from.Seek(BitPosition(), Seek::Start);
		writer.WriteFrom(from, from.EndPosition() - from.GetPosition());
	}

	void Write(BitIOWriter& writer, const BitIOReader& payload, uint8_t lengthBits)
	{
		const uint64_t bits = SizeInBits(payload);
		if (lengthBits < 64 && bits >> lengthBits)
			throw std::length_error("a payload of " + std::to_string(bits) + " bits does not fit a length field of " +
				std::to_string(lengthBits) + " bits");
		writer.WriteUBits(bits, lengthBits);
		WriteBits(writer, payload);
	}
}
