#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace demomend
{
// Strings kept in a few large blocks: a string table's or an entry block's
// names, one allocation per block instead of one per name. A stored string
// stays where it is until the arena is cleared, so views of it may be kept;
// growing the arena adds a block and moves nothing.
class NameArena
{
public:
	NameArena() = default;
	NameArena(const NameArena&) = delete;
	NameArena& operator=(const NameArena&) = delete;
	NameArena(NameArena&&) noexcept = default;
	NameArena& operator=(NameArena&&) noexcept = default;

	// A copy of `text` in the arena (an empty view for an empty text).
	std::string_view Add(std::string_view text);

	// Room for `n` bytes after the stored strings, for a string to be put
	// together in place and kept with Commit. Another Reserve, an Add or a
	// Clear gives the room away.
	char* Reserve(size_t n)
	{
		if (m_Blocks.empty() || m_Blocks[m_Current].m_Size - m_Filled < n) [[unlikely]]
			NextBlock(n);
		return m_Blocks[m_Current].m_Data.get() + m_Filled;
	}
	// Keeps the first `n` bytes of the room the last Reserve gave (at most
	// as many as it asked for) as a string.
	std::string_view Commit(size_t n)
	{
		if (n == 0)
			return {};
		char* at = m_Blocks[m_Current].m_Data.get() + m_Filled;
		m_Filled += n;
		m_UsedBytes += n;
		return { at, n };
	}

	// Forgets every string and keeps the blocks, to be filled again.
	void Clear();
	// Forgets every string and frees the blocks.
	void Release();

	// Bytes of the stored strings, dead ones included.
	size_t UsedBytes() const { return m_UsedBytes; }

private:
	static constexpr size_t BlockBytes = 16 * 1024;

	// Makes a block with room for `n` bytes the current one.
	void NextBlock(size_t n);

	struct Block
	{
		std::unique_ptr<char[]> m_Data;
		size_t m_Size = 0;
	};
	std::vector<Block> m_Blocks;
	size_t m_Current = 0; // the block being filled, when there is one
	size_t m_Filled = 0;  // bytes of it taken
	size_t m_UsedBytes = 0;
};
} // namespace demomend
