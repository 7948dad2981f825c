/*
 * Lends snappy the array's free tail when a request fits, else the caller's scratch buffer; Append
 * alone advances the write position.
 */
#include "stringtables/CheckedByteArraySink.h"

#include <cstring>

namespace demomend
{
void CheckedByteArraySink::Append(const char* data, size_t n)
{
	// m_Written never exceeds m_Size, so this subtraction cannot wrap; with size 10, 8 written and
	// n 5, two bytes are kept.
	if (n > m_Size - m_Written)
	{
		m_Overflowed = true;
		n = m_Size - m_Written;
	}
	// Bytes decompressed into the buffer handed out are already in place.
	char* at = m_Dest + m_Written;
	if (data != at && n)
		std::memmove(at, data, n);
	m_Written += n;
}

char* CheckedByteArraySink::GetAppendBuffer(size_t len, char* scratch)
{
	return len <= m_Size - m_Written ? m_Dest + m_Written : scratch;
}

char* CheckedByteArraySink::GetAppendBufferVariable(size_t minSize, size_t desiredSizeHint, char* scratch,
	size_t scratchSize, size_t* allocatedSize)
{
	const size_t room = m_Size - m_Written;
	if (room >= minSize && room >= desiredSizeHint)
	{
		*allocatedSize = room;
		return m_Dest + m_Written;
	}
	*allocatedSize = scratchSize;
	return scratch;
}

void CheckedByteArraySink::AppendAndTakeOwnership(char* bytes, size_t n, void (*deleter)(void*, const char*, size_t),
	void* deleterArg)
{
	Append(bytes, n);
	// Runs last because Append may still copy from bytes.
	deleter(deleterArg, bytes, n);
}
} // namespace demomend
