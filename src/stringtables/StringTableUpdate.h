#pragma once

#include "bitio/BitAppender.h"
#include "bitio/IStreamElement.h"
#include "stringtables/NameArena.h"
#include "stringtables/StringTableEntry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace demomend
{
class StringTable;

// A coded block of string table entries, as carried by the create and update
// string table messages. It knows how wide an entry index is and how user data
// is sized, reads and writes the block bit-exactly and applies its entries to
// a table.
//
// Entry layout: an index (1 bit "previous + 1", else an explicit index), a
// string (optionally as a prefix of one of the last 32 strings plus a suffix)
// and optional user data (fixed size in bits, or a 14-bit byte count).
class StringTableUpdate : public IStreamElement
{
public:
	// Number of strings the entry coding remembers for prefix references.
	static constexpr size_t HistorySize = 32;
	// Longest prefix a history reference can name (5 bits).
	static constexpr size_t MaxPrefix = 31;
	// Largest variable user data size in bytes (14 bits).
	static constexpr uint32_t MaxVariableUserDataBytes = (1u << 14) - 1;

	// An entry of the block. Read entries view their strings in the block's
	// own names; entries put in by the program view strings that outlive the
	// block, or strings stored with StoreString.
	struct Entry
	{
		int32_t m_Index = 0;
		std::string_view m_String;
		StringTableUserData m_UserData;
	};

	StringTableUpdate() = default;
	// A copy holds its own copies of the strings.
	StringTableUpdate(const StringTableUpdate& other);
	StringTableUpdate& operator=(const StringTableUpdate& other);
	StringTableUpdate(StringTableUpdate&&) noexcept = default;
	StringTableUpdate& operator=(StringTableUpdate&&) noexcept = default;
	// A block for an existing table. A fixed-size table must carry both of its
	// sizes (std::bad_optional_access otherwise).
	StringTableUpdate(const StringTable& table, uint32_t numEntries);
	StringTableUpdate(uint32_t maxEntries, bool userDataFixedSize, uint8_t userDataSizeBits, uint32_t userDataSize,
		uint32_t numEntries);

	// Width of an explicit entry index for a table capacity: floor(log2), 0
	// below 2.
	static uint8_t EntryIndexBits(uint32_t maxEntries);

	// A new block with the same coding parameters and entry count and no
	// entries.
	StringTableUpdate* CreateNew() const override;
	// Decodes m_NumEntries entries. The reader is rewound to its own start
	// first, so it must cover exactly the block.
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// The same bits appended to `writer`.
	void WriteElement(BitAppender& writer) const;

	// Writes the entries into the table, then runs the table's update
	// callbacks when there was at least one entry.
	void ApplyTo(StringTable& table) const;

	// A copy of `text` kept as long as the block's entries are, for an entry
	// to view.
	std::string_view StoreString(std::string_view text) { return m_Strings.Add(text); }

	uint8_t m_EntryIndexBits = 0;
	uint32_t m_MaxEntries = 0;
	bool m_UserDataFixedSize = false;
	uint8_t m_UserDataSizeBits = 0;
	uint32_t m_UserDataSize = 0;
	uint32_t m_NumEntries = 0;
	std::vector<Entry> m_EntryList;

private:
	template<typename Writer>
	void WriteEntries(Writer& writer) const;
	void PrintEntry(const Entry& entry) const;

	// The strings of the read entries (and those stored for the program's).
	NameArena m_Strings;
	// A string being put together while reading: prefix and suffix.
	std::string m_Scratch;
};
} // namespace demomend
