#include "stringtables/NameArena.h"

#include <algorithm>
#include <cstring>

namespace demomend
{
void NameArena::NextBlock(size_t n)
{
	// The next kept block if the room fits it, else a new one after the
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

std::string_view NameArena::Add(std::string_view text)
{
	if (text.empty())
		return {};
	std::memcpy(Reserve(text.size()), text.data(), text.size());
	return Commit(text.size());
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
