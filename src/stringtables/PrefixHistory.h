#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace demomend
{
// The last 32 strings an entry block's writer wrote, as it looks for the one
// whose start a new string can name: a history reference names one of them
// (0 the oldest) and how many of its leading characters, at most 31, begin
// the new string. The prefix a string can take part in is at most its length
// counted modulo 256, and at most 31, so only the first 31 characters of each
// remembered string are kept.
//
// They are kept by character position: row k holds character k of every
// slot, so that one comparison tells which slots still agree with the new
// string after k + 1 characters, and the search ends at the first character
// where none does.
class PrefixHistory
{
public:
	static constexpr size_t Size = 32;
	static constexpr size_t MaxPrefix = 31;

	struct Choice
	{
		unsigned m_Position = 0; // oldest first
		unsigned m_Prefix = 0;   // 0: no remembered string shares a prefix
	};

	// The remembered string with the longest prefix shared with `text`, the
	// oldest among equals. Compares the characters of all 32 slots at once
	// where the machine has vector registers, else as FindBytewise does.
	Choice Find(std::string_view text) const;
	// The same choice, comparing one slot's character at a time.
	Choice FindBytewise(std::string_view text) const;

	// Remembers `text`, forgetting the oldest string when 32 are kept.
	void Push(std::string_view text);

	size_t Count() const { return m_Count; }

private:
	static unsigned Limit(std::string_view text);
	template<typename MatchRow>
	Choice Search(std::string_view text, MatchRow matchRow) const;

	// Row k: character k of each slot, as far as its limit.
	alignas(16) unsigned char m_Rows[Size][Size] = {};
	// By slot, its prefix limit; and by limit, the slots that have it (a
	// slot not yet used has 0, so that it is never chosen).
	uint8_t m_Limits[Size] = {};
	uint32_t m_EndsAt[MaxPrefix + 1] = { ~uint32_t(0) };
	unsigned m_Oldest = 0; // the slot of the oldest string
	unsigned m_Count = 0;
};
} // namespace demomend
