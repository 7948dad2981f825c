#pragma once

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"

namespace demomend
{
// A block of a stream whose length stands before it (in a field of its own,
// in bits or in bytes): read as a view into the same buffer, written back bit
// for bit from its start.
namespace BitBlock
{
	// A reader over the next `size` of the stream; the stream moves past
	// it. A size beyond the stream's end raises the sub-reader's range error.
	inline BitIOReader Take(BitIOReader& reader, const BitPosition& size) { return reader.Take(size); }

	// Writes every bit of the block from its start, wherever its position
	// is; the block itself does not move.
	inline void Write(BitIOWriter& writer, const BitIOReader& block)
	{
		writer.WriteRange(block, block.StartPosition(), block.EndPosition());
	}
}
} // namespace demomend
