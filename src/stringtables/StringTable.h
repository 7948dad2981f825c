#pragma once

#include "stringtables/StringTableEntry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace demomend
{
class WorldState;

// A named, fixed-capacity array of entries. Every index below the capacity
// names an entry; entries never written have an empty string and empty user
// data. Only written entries are stored, in index order: a table may claim
// tens of thousands of slots in a few bits of a file, so its memory follows
// what was written, not what was claimed.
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
	const StringTableEntry& GetEntry(uint32_t index) const;

	// The entry at `index` to be written, made empty if it was never written.
	// An index at or above the capacity raises std::out_of_range.
	StringTableEntry& WriteEntry(uint32_t index);

	std::string m_Name;
	uint32_t m_MaxEntries = 0;
	// The written entries by index, every index below m_MaxEntries.
	std::map<uint32_t, StringTableEntry> m_Entries;
	// Changes with every write and clear; code that changes m_Entries
	// directly changes it too, so that what was derived from the entries is
	// derived again.
	uint64_t m_Version = 0;
	std::optional<uint32_t> m_UserDataSize;
	std::optional<uint8_t> m_UserDataSizeBits;
	std::weak_ptr<WorldState> m_World;
	std::vector<UpdateCallback> m_UpdateCallbacks;

private:
	StringTable() = default;
};
} // namespace demomend
