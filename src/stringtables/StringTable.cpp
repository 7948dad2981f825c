/*
 * Stores the written entries of a string table sparsely, with their strings in an arena and their
 * memory charged to a budget. SetEntry appends a record or overwrites one through m_Position, and
 * a write out of order merely clears m_Sorted, leaving Sort to the next walk. Each record holds
 * one charge of EntryBytes, which Clear or the destructor gives back.
 */
#include "stringtables/StringTable.h"

#include "bitio/MalformedDemo.h"
#include "world/WorldState.h"

#include "bitio/Budget.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace demomend
{
std::shared_ptr<StringTable> StringTable::Create(std::weak_ptr<WorldState> world, std::string name,
	uint32_t maxEntries, std::optional<uint32_t> userDataSize, std::optional<uint8_t> userDataSizeBits)
{
	// The constructor is private, which rules out std::make_shared.
	std::shared_ptr<StringTable> table(new StringTable());
	table->m_Name = std::move(name);
	table->m_MaxEntries = maxEntries;
	table->m_UserDataSize = userDataSize;
	table->m_UserDataSizeBits = userDataSizeBits;
	table->m_World = std::move(world);
	return table;
}

std::shared_ptr<StringTable> StringTable::Find(const WorldState& world, std::string_view name)
{
	for (size_t i = 0; i < world.m_StringTableCount && i < world.m_StringTables.size(); ++i)
	{
		const std::shared_ptr<StringTable>& table = world.m_StringTables[i];
		if (table && table->m_Name == name)
			return table;
	}
	return nullptr;
}

namespace
{
	// What a written entry is charged against the retained memory budget:
	// its record, its string and its share of the index.
	constexpr uint64_t EntryBytes = 176;
	// The dead bytes of overwritten strings a table keeps before it stores
	// its strings anew.
	constexpr size_t DeadNameSlack = 64 * 1024;
}

// Called from the const begin(), so even a walk may move the records, and slot pointers taken
// earlier are then invalid. Positions are rebuilt because they refer to places in the list.
void StringTableEntries::Sort() const
{
	// The order is found on the indices alone; each record then moves once.
	std::vector<uint32_t> order(m_List.size());
	for (uint32_t i = 0; i < order.size(); ++i)
		order[i] = i;
	std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return m_List[a].first < m_List[b].first; });
	std::vector<value_type> sorted;
	sorted.reserve(m_List.size());
	for (const uint32_t from : order)
		sorted.push_back(std::move(m_List[from]));
	m_List.swap(sorted);
	for (size_t i = 0; i < m_List.size(); ++i)
		m_Position[m_List[i].first] = static_cast<uint32_t>(i + 1);
	m_Sorted = true;
}

StringTable::~StringTable()
{
	DecodeBudgets::ReturnRetained(m_Entries.size() * EntryBytes);
}

void StringTable::Clear()
{
	// Has to come before the list is cleared, as the charge is worked out from its size.
	DecodeBudgets::ReturnRetained(m_Entries.size() * EntryBytes);
	m_Entries.m_List.clear();
	m_Entries.m_Position.clear();
	m_Entries.m_Sorted = true;
	m_Names.Clear();
	m_LiveNameBytes = 0;
	++m_Version;
}

// The reference should not be kept across a write or a walk, since either may move the records.
const StringTableSlot& StringTable::GetEntry(uint32_t index) const
{
	static const StringTableSlot empty{};
	const StringTableSlot* found = m_Entries.Find(index);
	return found ? *found : empty;
}

void StringTable::SetEntry(uint32_t index, std::string_view string, const StringTableUserData& userData)
{
	if (index >= m_MaxEntries)
		throw MalformedDemo("string table \"" + m_Name + "\" has no entry " + std::to_string(index) + " (" +
			std::to_string(m_MaxEntries) + " entries)");
	++m_Version;
	StringTableEntries& e = m_Entries;
	if (e.Find(index))
	{
		StringTableSlot& slot = e.m_List[e.m_Position[index] - 1].second;
		if (string != slot.m_String)
		{
			m_LiveNameBytes -= slot.m_String.size();
			if (!string.empty() && string.size() <= slot.m_String.size())
			{
				// In the old string's place: the arena's bytes are the table's own.
				char* at = const_cast<char*>(slot.m_String.data());
				// The new string may be a view into this same arena and overlap the old one, which
				// memmove allows. Replacing 6 bytes by 3 leaves 3 dead ones.
				std::memmove(at, string.data(), string.size());
				slot.m_String = { at, string.size() };
			}
			else
				slot.m_String = m_Names.Add(string);
			m_LiveNameBytes += string.size();
		}
		slot.m_UserData = userData;
		// With 100 KiB of live strings this waits until 264 KiB are used, so small tables and
		// occasional overwrites do not cause copying.
		if (m_Names.UsedBytes() > 2 * m_LiveNameBytes + DeadNameSlack)
			CompactNames();
		return;
	}

	// Charged before anything is allocated; the handler below returns the charge if storing fails.
	DecodeBudgets::ChargeRetained(EntryBytes);
	try
	{
		if (index >= e.m_Position.size())
			e.m_Position.resize(size_t(index) + 1, 0);
		const std::string_view stored = m_Names.Add(string);
		e.m_List.emplace_back(index, StringTableSlot{ stored, userData });
	}
	catch (...)
	{
		DecodeBudgets::ReturnRetained(EntryBytes);
		throw;
	}
	m_LiveNameBytes += string.size();
	// In a sorted list the former last record has the highest index, so comparing with it alone is
	// enough.
	if (e.m_Sorted && e.m_List.size() > 1 && e.m_List[e.m_List.size() - 2].first > index)
		e.m_Sorted = false;
	// Set last, so the index reads as unwritten until its record exists. For a first write at
	// index 5 the list has one record and the value is 1.
	e.m_Position[index] = static_cast<uint32_t>(e.m_List.size());
}

void StringTable::ReserveEntries(size_t count)
{
	std::vector<StringTableEntries::value_type>& list = m_Entries.m_List;
	// The count is capped by the capacity, so an exaggerated one cannot reserve without bound.
	// Growing to at least double keeps repeated calls cheap: 100 records with room for 128 and 50
	// more wanted reserve 256.
	const size_t wanted = list.size() + std::min<size_t>(count, m_MaxEntries);
	if (wanted > list.capacity())
		list.reserve(std::max(wanted, 2 * list.capacity()));
}

void StringTable::CompactNames()
{
	NameArena fresh;
	for (auto& [index, slot] : m_Entries.m_List)
		slot.m_String = fresh.Add(slot.m_String);
	// The old arena must live until here, since the loop copies out of it. The slots already view
	// the strings in the fresh one, so its storage has to be handed over, not copied.
	m_Names = std::move(fresh);
}
} // namespace demomend
