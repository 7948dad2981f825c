#pragma once

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"
#include "bitio/IStreamElement.h"

#include <cstdint>
#include <string>

using namespace demomend;

// Every bit of the reader's range (a writer's: everything written) as '0' and
// '1', in stream order.
inline std::string BitString(const BitIOReader& bits)
{
	BitIOReader reader = bits;
	reader.Seek(BitPosition(), Seek::Start);
	std::string text;
	while (reader.RemainingBits() > 0)
		text.push_back(reader.ReadUBits(1) ? '1' : '0');
	return text;
}

// The bits of a reader from `start` (a bit count from its start) for `count` bits.
inline std::string BitString(const BitIOReader& reader, uint64_t start, uint64_t count)
{
	return BitString(reader).substr(start, count);
}

// The bits an element writes after `offset` bits of `fill`, without those: an
// element writes the same bits at any bit offset.
inline std::string BitsWrittenAt(const IStreamElement& element, unsigned offset, bool fill = false)
{
	BitIOWriter writer;
	for (unsigned i = 0; i < offset; ++i)
		writer.WriteUBits(fill, 1);
	element.WriteElement(writer);
	return BitString(writer).substr(offset);
}
