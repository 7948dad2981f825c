#include "world/StaticBaselineIndex.h"

#include "bitio/ParseException.h"
#include "stringtables/StringTable.h"

#include <cstdlib>
#include <string>

namespace demomend
{
std::optional<uint32_t> StaticBaselineIndex::Find(const std::shared_ptr<StringTable>& table, uint32_t classIndex, Budget& visits)
{
	// A table freed and another made at the same address is told apart by
	// the weak reference, which expires with the first.
	if (m_Table.lock() != table || m_Version != table->m_Version)
		Rebuild(*table, visits);

	if (classIndex == 0)
		return m_ZeroSlot;
	const auto found = m_FirstSlot.find(classIndex);
	if (found == m_FirstSlot.end())
		return std::nullopt;
	return found->second;
}

void StaticBaselineIndex::Rebuild(const StringTable& table, Budget& visits)
{
	visits.Charge(table.m_Entries.size() + 1, [&] {
		return "The static baseline table \"" + table.m_Name + "\" changed between lookups so often that " +
			"finding baselines would visit more than the " + std::to_string(visits.Limit()) +
			" table entries this demo allows";
	});

	m_FirstSlot.clear();
	m_ZeroSlot.reset();
	uint32_t next = 0; // the first slot the walk has not reached
	for (const auto& [index, entry] : table.m_Entries)
	{
		if (!m_ZeroSlot && index > next)
			m_ZeroSlot = next; // an unwritten slot
		next = index + 1;
		const unsigned long number = entry.m_String.empty() ? 0 : std::strtoul(std::string(entry.m_String).c_str(), nullptr, 0);
		if (number == 0)
		{
			if (!m_ZeroSlot)
				m_ZeroSlot = index;
		}
		else
			m_FirstSlot.try_emplace(number, index);
	}
	if (!m_ZeroSlot && next < table.m_MaxEntries)
		m_ZeroSlot = next;

	m_Table = table.weak_from_this();
	m_Version = table.m_Version;
}
} // namespace demomend
