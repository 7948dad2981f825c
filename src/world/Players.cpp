/*
 * Keeps a list of players in step with the string table that describes them. Update finds the
 * table, skips it while table and version are unchanged, and otherwise merges its entries with the
 * current list, so that a player whose record stayed equal keeps its change number. The lookups
 * search the list that the last change left.
 */
#include "world/Players.h"

#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <algorithm>
#include <string>

namespace demomend
{
namespace
{
	char ToLower(char c)
	{
		return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
	}

	std::shared_ptr<StringTable> PlayerTable(const WorldState& world)
	{
		const size_t count = std::min<size_t>(world.m_StringTableCount, world.m_StringTables.size());
		for (size_t i = 0; i < count; ++i)
		{
			const std::shared_ptr<StringTable>& table = world.m_StringTables[i];
			if (table && Players::IsPlayerTableName(table->m_Name))
				return table;
		}
		return nullptr;
	}
}

bool Players::IsPlayerTableName(std::string_view name)
{
	constexpr std::string_view Name = "userinfo";
	if (name.size() != Name.size())
		return false;
	for (size_t i = 0; i < name.size(); ++i)
	{
		if (ToLower(name[i]) != Name[i])
			return false;
	}
	return true;
}

bool Players::Update(WorldState& world)
{
	// A list read from a table outside the world's slots keeps following it.
	std::shared_ptr<const StringTable> table = PlayerTable(world);
	if (!table)
		table = m_Table.lock();
	return table && Update(world, *table);
}

bool Players::Update(WorldState& world, const StringTable& table)
{
	if (!IsPlayerTableName(table.m_Name))
		return false;
	// The lock gives null once the table is gone, so a new table at the same address is not
	// mistaken for the one read.
	if (m_Read && m_Table.lock().get() == &table && m_Version == table.m_Version)
		return false;
	Budget& records = world.m_Budgets.m_UserRecords;
	records.Charge(table.m_Entries.size(), [&] {
		return "The \"" + table.m_Name + "\" table changed so often that reading its players would visit "
			"more than the " + std::to_string(records.Limit()) + " entries this demo allows";
	});
	m_Read = true;
	m_Table = table.weak_from_this();
	m_Version = table.m_Version;

	// The next list, merged with the current one (both in entry order) to
	// keep the change number of every player that stayed the same.
	const uint64_t change = m_Changes + 1;
	bool changed = false;
	m_Next.clear();
	auto old = m_Players.cbegin();
	for (const auto& [index, entry] : table.m_Entries)
	{
		// Entries without data hold no player; they are passed over without
		// making a view.
		if (UserDataSize(entry.m_UserData) == BitPosition())
			continue;
		BitIOReader data = UserDataView(entry.m_UserData);
		UserInfo record;
		record.ReadElement(data);

		// With old entries 2, 5 and 7 and new ones 2 and 7, this loop passes over 5 when 7 arrives
		// and so notices the loss; a loss at the end is caught after the outer loop.
		for (; old != m_Players.cend() && old->TableIndex() < index; ++old)
			changed = true; // a player gone
		uint64_t playerChange = change;
		if (old != m_Players.cend() && old->TableIndex() == index)
		{
			if (old->Record() == record)
				playerChange = old->Change();
			++old;
		}
		changed = changed || playerChange == change;
		m_Next.emplace_back(index, record, playerChange);
	}
	changed = changed || old != m_Players.cend();
	// Without a change the list, its number and the pointers handed out by the lookups stay as
	// they were.
	if (!changed)
		return false;

	m_Players.swap(m_Next);
	m_Changes = change;
	m_ByUserID.clear();
	// If two players share a user ID, try_emplace keeps the first, which is the one with the lower
	// table index.
	for (size_t i = 0; i < m_Players.size(); ++i)
		m_ByUserID.try_emplace(m_Players[i].UserID(), static_cast<uint32_t>(i));
	return true;
}

const PlayerInfo* Players::FindByUserID(uint32_t userID) const
{
	const auto found = m_ByUserID.find(userID);
	return found == m_ByUserID.end() ? nullptr : &m_Players[found->second];
}

const PlayerInfo* Players::FindByTableIndex(uint32_t tableIndex) const
{
	const auto found = std::lower_bound(m_Players.begin(), m_Players.end(), tableIndex,
		[](const PlayerInfo& player, uint32_t index) { return player.TableIndex() < index; });
	return found != m_Players.end() && found->TableIndex() == tableIndex ? &*found : nullptr;
}

const PlayerInfo* Players::FindByEntityIndex(uint32_t entityIndex) const
{
	// Entity 5 belongs to table entry 4; entity 0 has no entry, and subtracting one from it would
	// wrap to 4294967295.
	return entityIndex == 0 ? nullptr : FindByTableIndex(entityIndex - 1);
}
} // namespace demomend
