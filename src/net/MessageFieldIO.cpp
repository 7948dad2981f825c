#include "net/MessageFieldIO.h"

namespace demomend
{
size_t MaxStringChars(size_t maxChars)
{
	if (maxChars == BitIOReader::NoLimit)
		return BitIOReader::NoLimit;
	// The reader works in blocks of up to 256 bytes, each holding at most one
	// character less than its size.
	const size_t fullBlocks = maxChars / 256;
	const size_t rest = maxChars % 256;
	return fullBlocks * 255 + (rest >= 2 ? rest - 1 : 0);
}

void MessageFieldWriter::String(const char*, const std::string& value, size_t maxChars)
{
	const size_t limit = MaxStringChars(maxChars);
	if (value.size() < limit)
	{
		m_Writer.WriteString(value);
		return;
	}
	m_Writer.WriteBytes(value.data(), limit);
}
} // namespace demomend
