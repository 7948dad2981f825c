#pragma once

// Test input as bits: assembled by hand, independent of the element writers,
// and turned into readers.

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

using namespace demomend;

namespace testbits
{
	// Everything a writer wrote, as a reader from its start. The reader works
	// on a copy of the bytes in a buffer of just their size: it stays as it is
	// when the writer goes on, and a read past the last byte is one the
	// address sanitizer sees.
	inline BitIOReader ReaderOver(const BitIOWriter& writer)
	{
		BitIOWriter copy = writer;
		copy.Seek(BitPosition(), Seek::Start);
		const BitPosition size = copy.Size();
		const uint64_t bytes = size.BytesCeil();
		auto data = std::make_shared<std::byte[]>(std::max<uint64_t>(bytes, 1));
		if (bytes)
			std::memcpy(data.get(), copy.GetPtr(), bytes);
		return BitIOReader(data, bytes).SubReader(BitPosition(), size);
	}

	// The bits that `fill` writes, as a reader.
	inline BitIOReader Written(const std::function<void(BitIOWriter&)>& fill)
	{
		BitIOWriter writer;
		fill(writer);
		return ReaderOver(writer);
	}

	// A sequence of (value, width) fields, each written least significant bit
	// first.
	using Fields = std::vector<std::pair<uint64_t, unsigned>>;

	inline void Append(BitIOWriter& writer, const Fields& fields)
	{
		for (const auto& [value, width] : fields)
			writer.WriteUBits(value, width);
	}

	// A reader over exactly the given fields.
	inline BitIOReader ReaderOf(const Fields& fields)
	{
		return Written([&](BitIOWriter& w) { Append(w, fields); });
	}

	// Hand-assembled bit input, built field by field.
	class Bits
	{
	public:
		Bits& U(uint64_t value, unsigned bits)
		{
			m_Writer.WriteUBits(value, bits);
			return *this;
		}
		Bits& F(float value)
		{
			m_Writer.Write(value, 32);
			return *this;
		}
		// The characters, then a zero byte unless `terminate` is false.
		Bits& Str(std::string_view text, bool terminate = true)
		{
			m_Writer.WriteBytes(text.data(), text.size());
			if (terminate)
				m_Writer.WriteUBits(0, 8);
			return *this;
		}
		// `count` bits of an alternating pattern.
		Bits& Pattern(unsigned count)
		{
			for (unsigned i = 0; i < count; ++i)
				m_Writer.WriteUBits((i * 7 + 3) % 5 < 2, 1);
			return *this;
		}

		Bits& Append(const Bits& other)
		{
			BitIOReader from = other.Reader();
			m_Writer.WriteFrom(from, from.GetRemaining());
			return *this;
		}

		uint64_t Size() const { return m_Writer.Size().ToBits(); }
		BitIOReader Reader() const { return ReaderOver(m_Writer); }

	private:
		BitIOWriter m_Writer;
	};
}
