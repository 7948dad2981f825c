#include "pass/RepairStaticBaselines.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitIOWriter.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "datatables/ServerClass.h"
#include "demo/DemoStringTablesCommand.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace demomend
{
namespace
{
	constexpr size_t BlankEntries = 100;

	// The class index an entry name stands for, read as atoi reads it:
	// leading blanks, an optional sign, then digits up to the first other
	// character; no digits read as 0. Values beyond any class index
	// saturate instead of overflowing.
	int64_t ReadClassIndex(const std::string& name)
	{
		size_t i = 0;
		while (i < name.size() && (name[i] == ' ' || (name[i] >= '\t' && name[i] <= '\r')))
			++i;
		bool negative = false;
		if (i < name.size() && (name[i] == '+' || name[i] == '-'))
			negative = name[i++] == '-';
		int64_t value = 0;
		for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
		{
			if (value < (int64_t(1) << 40))
				value = value * 10 + (name[i] - '0');
		}
		return negative ? -value : value;
	}
}

bool RepairStaticBaselines(WorldState& world, DemoStringTablesCommand& command, std::vector<AddedBaseline>* addedList)
{
	const auto found = command.m_Tables.find("instancebaseline");
	if (found == command.m_Tables.end())
		throw MalformedDemo("invalid map<K, T> key");
	std::vector<StringTableEntry>& entries = found->second;

	// What the list may hold: the capacity of the world's table, which the
	// snapshot is applied to, or else what a snapshot can carry (its main and
	// its client-side list).
	const std::shared_ptr<StringTable> table = StringTable::Find(world, "instancebaseline");
	const size_t capacity = table ? table->m_MaxEntries : 2 * DemoStringTablesCommand::MaxEntries;
	const size_t room = capacity - std::min(capacity, entries.size());

	// Which classes already have an entry (any entry whose name reads as
	// the index counts, wherever it is in the list).
	const size_t classCount = world.m_ServerClasses.size();
	std::vector<bool> present(classCount, false);
	size_t missingAfterZero = 0;
	for (const StringTableEntry& entry : entries)
	{
		const int64_t index = ReadClassIndex(entry.m_String);
		if (index >= 0 && uint64_t(index) < classCount)
			present[size_t(index)] = true;
	}
	for (size_t i = 1; i < classCount; ++i)
		missingAfterZero += present[i] ? 0 : 1;

	// The blank entries are padding: they go only where the missing
	// baselines leave room. A blank entry's name reads as 0, so any of them
	// gives class 0 its entry.
	const size_t blanks = std::min(BlankEntries, room - std::min(room, missingAfterZero));
	entries.resize(entries.size() + blanks);
	if (blanks > 0 && classCount > 0)
		present[0] = true;

	bool added = false;
	std::vector<size_t> left;
	for (size_t i = 0; i < classCount; ++i)
	{
		if (present[i])
			continue;
		if (entries.size() >= capacity)
		{
			left.push_back(i);
			continue;
		}

		// An empty baseline: one zero bit padded to the byte 00.
		BitIOWriter baseline;
		baseline.WriteUBits(0, 1);
		baseline.PadToByte();
		baseline.Seek(FromBits(0), demomend::Seek::Start);
		entries.push_back(StringTableEntry{ std::to_string(i), std::move(baseline) });

		if (g_PrintNotes)
			cc::Out << cc::Green << "Added missing static baseline " << i << " at position " << (entries.size() - 1)
					<< cc::ResetEndl;
		if (addedList)
			addedList->push_back({ world.m_Tick, static_cast<uint32_t>(i), entries.size() - 1 });
		added = true;
	}

	if (!left.empty())
	{
		cc::Out << cc::Yellow << "Warning: the \"instancebaseline\" table holds at most " << capacity
				<< " entries; no room is left for the static baselines of " << left.size() << " server classes:";
		for (size_t i = 0; i < left.size(); ++i)
		{
			const std::shared_ptr<ServerClass>& serverClass = world.m_ServerClasses[left[i]];
			cc::Out << (i ? ", " : " ") << left[i];
			if (serverClass)
				cc::Out << " (" << cc::Visible{ serverClass->m_ClassName } << ')';
		}
		cc::Out << cc::ResetEndl;
	}
	return added;
}
} // namespace demomend
