#include "stringtables/StringTable.h"

#include "bitio/MalformedDemo.h"
#include "world/WorldState.h"

#include "bitio/Budget.h"

#include <stdexcept>

namespace demomend
{
std::shared_ptr<StringTable> StringTable::Create(std::weak_ptr<WorldState> world, std::string name,
	uint32_t maxEntries, std::optional<uint32_t> userDataSize, std::optional<uint8_t> userDataSizeBits)
{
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
	// A written entry of a table: its node of the map, and a string longer
	// than fits in place.
	constexpr uint64_t EntryBytes = sizeof(std::map<uint32_t, StringTableEntry>::value_type) + 32 + 32;
}

StringTable::~StringTable()
{
	DecodeBudgets::ReturnRetained(m_Entries.size() * EntryBytes);
}

void StringTable::Clear()
{
	DecodeBudgets::ReturnRetained(m_Entries.size() * EntryBytes);
	m_Entries.clear();
	++m_Version;
}

const StringTableEntry& StringTable::GetEntry(uint32_t index) const
{
	static const StringTableEntry empty{};
	const auto found = m_Entries.find(index);
	return found == m_Entries.end() ? empty : found->second;
}

StringTableEntry& StringTable::WriteEntry(uint32_t index)
{
	if (index >= m_MaxEntries)
		throw MalformedDemo("string table \"" + m_Name + "\" has no entry " + std::to_string(index) + " (" +
			std::to_string(m_MaxEntries) + " entries)");
	++m_Version;
	// Tables are mostly written in index order: try the end first.
	if (m_Entries.empty() || m_Entries.rbegin()->first < index)
	{
		DecodeBudgets::ChargeRetained(EntryBytes);
		return m_Entries.emplace_hint(m_Entries.end(), index, StringTableEntry{})->second;
	}
	const auto [found, added] = m_Entries.try_emplace(index);
	if (added)
	{
		try
		{
			DecodeBudgets::ChargeRetained(EntryBytes);
		}
		catch (...)
		{
			m_Entries.erase(found);
			throw;
		}
	}
	return found->second;
}
} // namespace demomend
