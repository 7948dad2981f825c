#include "stringtables/StringTable.h"

#include "world/WorldState.h"

std::shared_ptr<StringTable> StringTable::Create(std::weak_ptr<WorldState> world, std::string name,
	uint32_t maxEntries, std::optional<uint32_t> userDataSize, std::optional<uint8_t> userDataSizeBits)
{
	std::shared_ptr<StringTable> table(new StringTable());
	table->m_Name = std::move(name);
	table->m_MaxEntries = maxEntries;
	table->m_UserDataSize = userDataSize;
	table->m_UserDataSizeBits = userDataSizeBits;
	table->m_World = std::move(world);
	// One empty entry copied into every slot: the slots share its empty buffer
	// record instead of allocating one each.
	table->m_Entries.assign(maxEntries, StringTableEntry{});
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

void StringTable::Clear()
{
	// Every snapshot clears the tables it names, and most slots of a table
	// were never written: those are left as they are.
	const StringTableEntry empty{};
	for (StringTableEntry& entry : m_Entries)
	{
		if (!entry.m_String.empty() || UserDataSize(entry.m_UserData) != BitPosition())
			entry = empty;
	}
}
