#pragma once

#include "bitio/BitIOWriter.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace bits_test
{
	// A sequence of (value, width) fields written least significant bit first.
	using Fields = std::vector<std::pair<uint64_t, unsigned>>;

	inline void Append(BitIOWriter& w, const Fields& fields)
	{
		for (const auto& [value, width] : fields)
			w.WriteUBits(value, width);
	}

	// A reader over exactly the given fields.
	inline BitIOReader ReaderOf(const Fields& fields)
	{
		BitIOWriter w;
		Append(w, fields);
		BitIOReader r = w;
		r.Seek(BitPosition(), Seek::Start);
		return r;
	}
}
