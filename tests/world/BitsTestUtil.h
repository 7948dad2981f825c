#pragma once

#include "bitio/BitIOWriter.h"

#include <cstdint>
#include <string>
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

	// The bits of a reader's whole range as a string of '0' and '1'.
	inline std::string BitString(const BitIOReader& reader)
	{
		BitIOReader r = reader;
		r.Seek(BitPosition(), Seek::Start);
		std::string s;
		while (r.RemainingBits())
			s.push_back(r.ReadUBits(1) ? '1' : '0');
		return s;
	}

	// The bits of a reader from `start` (a bit count from its start) for `count` bits.
	inline std::string BitString(const BitIOReader& reader, uint64_t start, uint64_t count)
	{
		return BitString(reader).substr(start, count);
	}
}
