#include "driver/RepairStaticBaselines.h"

#include "bitio/BitIOWriter.h"
#include "console/Console.h"
#include "demo/DemoStringTablesCommand.h"
#include "world/WorldState.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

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

bool RepairStaticBaselines(WorldState& world, DemoStringTablesCommand& command)
{
	const auto found = command.m_Tables.find("instancebaseline");
	if (found == command.m_Tables.end())
		throw std::out_of_range("invalid map<K, T> key");
	std::vector<StringTableEntry>& entries = found->second;

	entries.resize(entries.size() + BlankEntries);

	// Which classes already have an entry (any entry whose name reads as
	// the index counts, wherever it is in the list).
	const size_t classCount = world.m_ServerClasses.size();
	std::vector<bool> present(classCount, false);
	for (const StringTableEntry& entry : entries)
	{
		const int64_t index = ReadClassIndex(entry.m_String);
		if (index >= 0 && uint64_t(index) < classCount)
			present[size_t(index)] = true;
	}

	bool added = false;
	for (size_t i = 0; i < classCount; ++i)
	{
		if (present[i])
			continue;

		// An empty baseline: one zero bit padded to the byte 00.
		BitIOWriter baseline;
		baseline.WriteUBits(0, 1);
		baseline.PadToByte();
		baseline.Seek(FromBits(0), ::Seek::Start);
		entries.push_back(StringTableEntry{ std::to_string(i), std::move(baseline) });

		cc::Out << cc::Green << "Added missing static baseline " << i << " at position " << (entries.size() - 1)
				<< cc::ResetEndl;
		added = true;
	}
	return added;
}
