#pragma once

#include "stringtables/NameArena.h"
#include "stringtables/StringTableEntry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace demomend
{
class WorldState;

// The written slots of a string table, read in index order: one vector of
// records (index, string, user data) and, by index, where each one is.
// Slots are mostly written in index order and then only appended; a slot
// written out of order puts the records in order again the next time they
// are walked.
class StringTableEntries
{
public:
	using value_type = std::pair<uint32_t, StringTableSlot>;
	using const_iterator = std::vector<value_type>::const_iterator;

	const_iterator begin() const
	{
		if (!m_Sorted)
			Sort();
		return m_List.begin();
	}
	const_iterator end() const { return m_List.end(); }
	size_t size() const { return m_List.size(); }
	bool empty() const { return m_List.empty(); }

	// The slot at `index`, or null when it was never written.
	const StringTableSlot* Find(uint32_t index) const
	{
		if (index >= m_Position.size() || m_Position[index] == 0)
			return nullptr;
		return &m_List[m_Position[index] - 1].second;
	}

private:
	friend class StringTable;

	void Sort() const;

	mutable std::vector<value_type> m_List;
	// For each index up to the highest written one: its record's position
	// in m_List plus one, 0 when it was never written.
	mutable std::vector<uint32_t> m_Position;
	mutable bool m_Sorted = true;
};

// A named, fixed-capacity array of entries. Every index below the capacity
// names an entry; entries never written have an empty string and empty user
// data. Only written entries are stored: a table may claim tens of thousands
// of slots in a few bits of a file, so its memory follows what was written,
// not what was claimed. Their strings are kept in one arena of the table.
class StringTable : public std::enable_shared_from_this<StringTable>
{
public:
	using UpdateCallback = std::function<void(const std::shared_ptr<WorldState>&)>;

	static std::shared_ptr<StringTable> Create(std::weak_ptr<WorldState> world, std::string name, uint32_t maxEntries,
		std::optional<uint32_t> userDataSize, std::optional<uint8_t> userDataSizeBits);

	// The first created table of the world whose name equals `name` exactly;
	// empty when there is none.
	static std::shared_ptr<StringTable> Find(const WorldState& world, std::string_view name);

	~StringTable();

	// Empties every entry: no string, empty user data.
	void Clear();

	// The entry at `index`, which must be below the capacity; an entry never
	// written is the shared empty one.
	const StringTableSlot& GetEntry(uint32_t index) const;

	// Writes the entry at `index` (the string is copied into the table). An
	// index at or above the capacity raises std::out_of_range.
	void SetEntry(uint32_t index, std::string_view string, const StringTableUserData& userData);
	// Room for `count` more written entries, so that a large block's entries
	// are stored without moving the others again and again.
	void ReserveEntries(size_t count);

	// Writes one part of the entry and keeps the other.
	void SetString(uint32_t index, std::string_view string) { SetEntry(index, string, GetEntry(index).m_UserData); }
	void SetUserData(uint32_t index, const StringTableUserData& userData)
	{
		SetEntry(index, GetEntry(index).m_String, userData);
	}

	std::string m_Name;
	uint32_t m_MaxEntries = 0;
	// The written entries by index, every index below m_MaxEntries.
	StringTableEntries m_Entries;
	// Changes with every write and clear, so that what was derived from the
	// entries is derived again.
	uint64_t m_Version = 0;
	std::optional<uint32_t> m_UserDataSize;
	std::optional<uint8_t> m_UserDataSizeBits;
	std::weak_ptr<WorldState> m_World;
	std::vector<UpdateCallback> m_UpdateCallbacks;

private:
	StringTable() = default;

	// Stores the strings of the written entries again, without the dead
	// ones that overwritten entries left behind.
	void CompactNames();

	NameArena m_Names;
	// Bytes of the strings the entries view now.
	size_t m_LiveNameBytes = 0;
};
} // namespace demomend
