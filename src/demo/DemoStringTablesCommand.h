#pragma once

#include "demo/TimestampedDemoCommand.h"
#include "stringtables/StringTableEntry.h"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace demomend
{
// dem_stringtables: a snapshot of string tables, each a name and its entries.
// Tables are kept (and written back) in name order; two tables of one name
// become one list, and client-side entries join the table's main list. A
// list longer than one count field holds is written back as a main list of
// the largest count and a client-side list of the rest.
class DemoStringTablesCommand : public TimestampedDemoCommand
{
public:
	// Limits of the snapshot's layout.
	static constexpr size_t MaxNameChars = 255;
	static constexpr size_t MaxStringChars = 4095;
	static constexpr size_t MaxEntries = 0xFFFF;
	static constexpr size_t MaxUserDataBytes = 0xFFFF;

	DemoStringTablesCommand* CreateNew() const override { return new DemoStringTablesCommand(); }
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// Overwrites the entries of the world's tables of the same names. A table
	// the world has not created is reported and left out.
	void ApplyWorldState(WorldState& world) override;
	DemoCommandType GetType() const override { return DemoCommandType::dem_stringtables; }

	std::map<std::string, std::vector<StringTableEntry>> m_Tables;

private:
	static void ReadEntries(BitIOReader& reader, std::vector<StringTableEntry>& list);
	static void WriteEntries(BitIOWriter& writer, const std::string& name, std::span<const StringTableEntry> entries);
};
} // namespace demomend
