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

	// Forgets every string and keeps the blocks, to be filled again.
	void Clear();
	// Forgets every string and frees the blocks.
	void Release();

	// Bytes of the stored strings, dead ones included.
	size_t UsedBytes() const { return m_UsedBytes; }

private:
	static constexpr size_t BlockBytes = 16 * 1024;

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
