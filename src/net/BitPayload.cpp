/*
 * Copies opaque bit runs back to a stream, bare or behind a length field. The length is checked
 * before the first bit goes out, so a refused payload leaves the writer untouched.
 */
#include "net/BitPayload.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitBlock.h"

#include <stdexcept>
#include <string>

namespace demomend
{
namespace BitPayload
{
	const BitIOReader& Empty()
	{
		static const BitIOReader s_Empty;
		return s_Empty;
	}

	void WriteBits(BitIOWriter& writer, const BitIOReader& payload)
	{
		BitBlock::Write(writer, payload);
	}

	void Write(BitIOWriter& writer, const BitIOReader& payload, uint8_t lengthBits)
	{
		const uint64_t bits = SizeInBits(payload);
		// An 11-bit field takes up to 2047 bits and refuses 2048. Shifting by 64 or more would be
		// undefined, hence the first test.
		if (lengthBits < 64 && bits >> lengthBits)
			throw MalformedDemo("a payload of " + std::to_string(bits) + " bits does not fit a length field of " +
				std::to_string(lengthBits) + " bits");
		writer.WriteUBits(bits, lengthBits);
		WriteBits(writer, payload);
	}
}
} // namespace demomend
