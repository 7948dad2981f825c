#pragma once

#include <snappy-sinksource.h>

#include <cstddef>

namespace demomend
{
// Receives decompressed bytes straight into a preallocated array of the
// declared uncompressed size. Nothing is ever written past the array: bytes
// that would not fit are dropped and mark the sink as overflowed.
class CheckedByteArraySink : public snappy::UncheckedByteArraySink
{
public:
	CheckedByteArraySink(char* dest, size_t size) : snappy::UncheckedByteArraySink(dest), m_Dest(dest), m_Size(size) {}

	void Append(const char* data, size_t n) override;
	char* GetAppendBuffer(size_t len, char* scratch) override;
	char* GetAppendBufferVariable(size_t minSize, size_t desiredSizeHint, char* scratch, size_t scratchSize,
		size_t* allocatedSize) override;
	void AppendAndTakeOwnership(char* bytes, size_t n, void (*deleter)(void*, const char*, size_t),
		void* deleterArg) override;

	// Bytes appended so far.
	size_t GetWritten() const { return m_Written; }
	// Whether more bytes were offered than the array holds.
	bool Overflowed() const { return m_Overflowed; }

private:
	char* m_Dest;
	size_t m_Size;
	size_t m_Written = 0;
	bool m_Overflowed = false;
};
} // namespace demomend
