#pragma once

#include "world/PlayerInfo.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace demomend
{
class StringTable;
class WorldState;

// The players of a world, read from its "userinfo" string table (the first
// table of that name in any letter case): one PlayerInfo for each entry that
// holds user data, in the order of the entries. The list follows the table
// when Update() is called; it reads the table again only after the table
// changed, so asking often costs little.
//
// Every Update() that changes the list counts as one change: each player
// keeps the number of the change that last added or altered it, so that a
// reader that remembers Changes() can find what changed since.
class Players
{
public:
	// Brings the list up to date with the world's table. Returns whether
	// the list changed. The entries visited are charged to the world's user
	// records budget (its ParseException ends the pass).
	bool Update(WorldState& world);
	// The same from this table, which becomes the one the list follows;
	// a table of another name changes nothing.
	bool Update(WorldState& world, const StringTable& table);

	// Every player, in the order of their entries.
	std::span<const PlayerInfo> All() const { return m_Players; }

	// The player whose record holds this user id (the first entry's, if
	// several do); null when none does.
	const PlayerInfo* FindByUserID(uint32_t userID) const;
	// The player of this entity index (entry index + 1); null when none.
	const PlayerInfo* FindByEntityIndex(uint32_t entityIndex) const;
	// The player of this "userinfo" entry; null when it holds none.
	const PlayerInfo* FindByTableIndex(uint32_t tableIndex) const;

	// How many updates changed the list.
	uint64_t Changes() const { return m_Changes; }

	// The table the list was last read from; empty before.
	std::shared_ptr<const StringTable> Table() const { return m_Table.lock(); }

	// Whether a string table of this name holds the players.
	static bool IsPlayerTableName(std::string_view name);

private:
	std::weak_ptr<const StringTable> m_Table;
	uint64_t m_Version = 0;
	bool m_Read = false;
	uint64_t m_Changes = 0;
	std::vector<PlayerInfo> m_Players;
	std::vector<PlayerInfo> m_Next;
	std::unordered_map<uint32_t, uint32_t> m_ByUserID; // position in m_Players
};
} // namespace demomend
