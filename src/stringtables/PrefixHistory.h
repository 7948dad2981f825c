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
// remembered string are kept: its head, zeros after them.
//
// The heads are kept by character position: row k holds character k of
// every slot, so that one comparison tells which slots still agree with a
// new string after k + 1 characters. Beside them the history keeps how many
// leading bytes each head shares with the newest one. A new string's shared
// length with every head follows from its shared length with the newest
// alone: where that differs from what a head shares with the newest, the
// smaller of the two is the answer; only the heads that share exactly as
// much are compared further, row by row from there, until none agrees. The
// answers are what each head shares with the next newest string.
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
	// oldest among equals.
	Choice Find(std::string_view text) const;
	// The same choice, comparing every head with the text character by
	// character.
	Choice FindBytewise(std::string_view text) const;

	// Remembers `text`, forgetting the oldest string when 32 are kept.
	void Push(std::string_view text);
	// Find(text), then Push(text), sharing their work.
	Choice FindAndPush(std::string_view text);

	size_t Count() const { return m_Count; }

private:
	static constexpr size_t HeadBytes = 32;
	struct alignas(16) Head
	{
		unsigned char m_Chars[HeadBytes];
	};

	static unsigned Limit(std::string_view text);
	static Head MakeHead(std::string_view text, unsigned limit);
	// Leading bytes two heads share: 0 to 32.
	static unsigned Shared(const Head& a, const Head& b);
	// By slot, the leading bytes `head` shares with the slot's head (slots
	// not in use get any value).
	void SharedWithAll(const Head& head, uint8_t (&shared)[Size]) const;
	Choice Choose(const uint8_t (&shared)[Size], unsigned limit) const;
	void Remember(const Head& head, unsigned limit, const uint8_t (&shared)[Size]);

	// Row k: character k of each slot's head (the last row stays zeros).
	alignas(16) unsigned char m_Rows[HeadBytes][Size] = {};
	Head m_NewestHead = {};
	// By slot, its prefix limit (0 for a slot not yet used, so that it is
	// never chosen) and the bytes its head shares with the newest head.
	alignas(16) uint8_t m_Limits[Size] = {};
	alignas(16) uint8_t m_SharedWithNewest[Size] = {};
	unsigned m_Newest = 0; // the slot of the newest string, when there is one
	unsigned m_Oldest = 0; // the slot of the oldest string
	unsigned m_Count = 0;
};
} // namespace demomend
