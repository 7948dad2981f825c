#pragma once

#include "bitio/BitIOReader.h"

#include <snappy-sinksource.h>

#include <cstddef>
#include <memory>

namespace demomend
{
// Feeds snappy the whole bytes of a bit reader, at any bit alignment. The bytes
// are peeked through a window of at most WindowSize bytes (allocated on first
// use), so the input is never copied whole into an aligned buffer.
class BitIOReaderSource : public snappy::Source
{
public:
	static constexpr size_t WindowSize = 4096;

	explicit BitIOReaderSource(BitIOReader& reader) : m_Reader(reader) {}

	size_t Available() const override;
	const char* Peek(size_t* len) override;
	void Skip(size_t n) override;

private:
	BitIOReader& m_Reader;
	std::unique_ptr<char[]> m_Window;
	size_t m_Offset = 0;
	bool m_Refill = true;
};
} // namespace demomend
