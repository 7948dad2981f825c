#pragma once

#include "support/BitString.h"

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace dttest
{
	// A reader over a copy of the writer's bytes (its whole range).
	inline BitIOReader ReaderOver(const BitIOWriter& writer)
	{
		BitIOWriter copy = writer;
		copy.Seek(FromBits(0), Seek::Start);
		const uint64_t bytes = copy.Size().BytesCeil();
		auto data = std::shared_ptr<std::byte[]>(new std::byte[bytes + 1]());
		if (bytes)
			std::memcpy(data.get(), copy.GetPtr(), bytes);
		BitIOReader reader(data, bytes);
		const uint64_t bits = copy.Size().ToBits();
		return reader.SubReader(FromBits(0), FromBits(bits));
	}

	// Bits written by `fill`, as a reader.
	inline BitIOReader Bits(const std::function<void(BitIOWriter&)>& fill)
	{
		BitIOWriter writer;
		fill(writer);
		return ReaderOver(writer);
	}
}
