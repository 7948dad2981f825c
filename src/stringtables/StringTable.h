#pragma once

#include "stringtables/StringTableEntry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class WorldState;

// A named, fixed-capacity array of entries. Every entry exists from creation
// on; entries never written have an empty string and empty user data.
class StringTable : public std::enable_shared_from_this<StringTable>
{
public:
	using UpdateCallback = std::function<void(const std::shared_ptr<WorldState>&)>;

	static std::shared_ptr<StringTable> Create(std::weak_ptr<WorldState> world, std::string name, uint32_t maxEntries,
		std::optional<uint32_t> userDataSize, std::optional<uint8_t> userDataSizeBits);

	// The first created table of the world whose name equals `name` exactly;
	// empty when there is none.
	static std::shared_ptr<StringTable> Find(const WorldState& world, std::string_view name);

	// Empties every entry: no string, empty user data.
	void Clear();

	std::string m_Name;
	uint32_t m_MaxEntries = 0;
	std::vector<StringTableEntry> m_Entries;
	std::optional<uint32_t> m_UserDataSize;
	std::optional<uint8_t> m_UserDataSizeBits;
	std::weak_ptr<WorldState> m_World;
	std::vector<UpdateCallback> m_UpdateCallbacks;

private:
	StringTable() = default;
};
