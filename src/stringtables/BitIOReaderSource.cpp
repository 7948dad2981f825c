#include "stringtables/BitIOReaderSource.h"

#include <algorithm>

namespace demomend
{
size_t BitIOReaderSource::Available() const
{
	return static_cast<size_t>(m_Reader.RemainingBits() / 8);
}

const char* BitIOReaderSource::Peek(size_t* len)
{
	if (!m_Window)
		m_Window = std::make_unique<char[]>(WindowSize);
	const size_t length = std::min(Available(), WindowSize - m_Offset);
	if (m_Refill)
	{
		// The window is refilled only when it starts over (offset 0), so its
		// first byte is the reader's current byte.
		m_Reader.PeekBytes(reinterpret_cast<std::byte*>(m_Window.get()), length);
		m_Refill = false;
	}
	*len = length;
	return m_Window.get() + m_Offset;
}

void BitIOReaderSource::Skip(size_t n)
{
	m_Reader.Seek(BitPosition(n, 0), demomend::Seek::Cur);
	m_Offset += n;
	if (m_Offset >= WindowSize)
	{
		m_Offset = 0;
		m_Refill = true;
	}
}
} // namespace demomend
