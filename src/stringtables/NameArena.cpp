#include "stringtables/NameArena.h"

#include <algorithm>
#include <cstring>

namespace demomend
{
std::string_view NameArena::Add(std::string_view text)
{
	if (text.empty())
		return {};
	const size_t n = text.size();
	if (m_Blocks.empty() || m_Blocks[m_Current].m_Size - m_Filled < n)
	{
		// The next kept block if the text fits it, else a new one after the
		// current block.
		const size_t next = m_Blocks.empty() ? 0 : m_Current + 1;
		if (next >= m_Blocks.size() || m_Blocks[next].m_Size < n)
		{
			const size_t size = std::max(BlockBytes, n);
			m_Blocks.insert(m_Blocks.begin() + ptrdiff_t(next), Block{ std::make_unique_for_overwrite<char[]>(size), size });
		}
		m_Current = next;
		m_Filled = 0;
	}
	char* at = m_Blocks[m_Current].m_Data.get() + m_Filled;
	std::memcpy(at, text.data(), n);
	m_Filled += n;
	m_UsedBytes += n;
	return { at, n };
}

void NameArena::Clear()
{
	m_Current = 0;
	m_Filled = 0;
	m_UsedBytes = 0;
}

void NameArena::Release()
{
	m_Blocks.clear();
	Clear();
}
} // namespace demomend
