#pragma once

#include "bitio/Budget.h"
#include "datatables/PropertyFlattener.h"

#include <cstdint>

namespace demomend
{
// The budgets of one pass over a demo. Each limit is a number of units per
// byte of input plus a fixed part (see PassBudgetRates): far more than real
// recordings spend, far less than a crafted demo of the same size could
// otherwise ask for. A world made outside a pass has no limits.
struct PassBudgets
{
	// Bytes the property values of the entities and temp entities alive may
	// take (estimated from their layouts): every slot can hold an entity of
	// the widest class.
	Budget m_EntityMemory{ "entity memory", Budget::Unlimited, "bytes" };
	// Properties made, reset or decoded from baselines over the pass: an
	// entering entity takes a few bits of the demo, yet costs work for every
	// property of its class.
	Budget m_EntityWork{ "entity work", Budget::Unlimited, "steps" };
	// Flattening work of all data tables commands together.
	Budget m_DataTablesWork{ "data tables work", Budget::Unlimited, "steps" };
	// Static baseline table entries the lookups may visit; a lookup walks its
	// table again only after it changed.
	Budget m_BaselineVisits{ "static baseline lookup", Budget::Unlimited, "entries" };
	// Entries the user report may visit over all updates of its table, with
	// data or without.
	Budget m_UserRecords{ "user report", Budget::Unlimited, "entries" };
	// Bytes the decoded form of one command may hold (see DecodeBudgets):
	// its string table entries, messages, send tables and event keys.
	Budget m_DecodedMemory{ "decoded memory", Budget::Unlimited, "bytes" };
	// Bytes the entries of the world's string tables may hold.
	Budget m_StringTableMemory{ "string table memory", Budget::Unlimited, "bytes" };
	// Bytes of the re-encoded demo: re-encoding reproduces the input but for
	// what the repair adds to every snapshot.
	Budget m_OutputBytes{ "output size", Budget::Unlimited, "bytes" };
	// String table entries the export compares with what it saw before to
	// find those that changed; it looks at a table again only after it
	// changed.
	Budget m_ExportEntryComparisons{ "export string table comparisons", Budget::Unlimited, "entries" };
	// Bytes of the JSON Lines export: an entity that enters again writes
	// every property in a few bits.
	Budget m_ExportBytes{ "export size", Budget::Unlimited, "bytes" };
	// Keys of game events decoded, and coded again by the verification: a
	// key of one bit costs as much work as any other.
	Budget m_GameEventKeys{ "game event keys", Budget::Unlimited, "keys" };
	Budget m_VerifiedGameEventKeys{ "verified game event keys", Budget::Unlimited, "keys" };
	// Bytes the unique names of properties take where the export or the
	// verification makes them: the lists of their parts, and the keys the
	// export keeps.
	Budget m_PropertyNames{ "property names", Budget::Unlimited, "bytes" };

	// Sets every limit for an input of `inputBytes` bytes.
	void SetLimitsFor(uint64_t inputBytes);
};

struct PassBudgetRate
{
	Budget PassBudgets::*m_Budget;
	uint64_t m_PerInputByte;
	uint64_t m_Fixed;

	uint64_t LimitFor(uint64_t inputBytes) const { return m_PerInputByte * inputBytes + m_Fixed; }
};

// The limits of the budgets of a pass, in one place.
inline constexpr PassBudgetRate PassBudgetRates[] = {
	// Far more than the entities of a game need, far less than 2048 entities
	// of a crafted class of thousands of properties would ask for.
	{ &PassBudgets::m_EntityMemory, 64, uint64_t(256) << 20 },
	{ &PassBudgets::m_EntityWork, 64, uint64_t(1) << 26 },
	// Any one data tables command may take the whole of the fixed part.
	{ &PassBudgets::m_DataTablesWork, 256, PropertyFlattener::DefaultWorkBudget },
	{ &PassBudgets::m_BaselineVisits, 16, uint64_t(1) << 24 },
	// A record takes 127 bytes of the file; a real demo reads each a few
	// dozen times. An entry without data takes a few bits, so a large table
	// of them updated often would otherwise cost time with the product.
	{ &PassBudgets::m_UserRecords, 1, uint64_t(1) << 20 },
	// The repair adds 100 blank entries (a snapshot of one empty table
	// already grows about fivefold) and a baseline for each class a snapshot
	// lacks: many small snapshots and many server classes would make the
	// output grow with their product.
	{ &PassBudgets::m_OutputBytes, 8, uint64_t(1) << 20 },
	{ &PassBudgets::m_ExportEntryComparisons, 16, uint64_t(1) << 24 },
	// The real-shaped bench demo exports about 12 bytes of JSON a byte; a
	// small demo gets the fixed part, so that one of 30 KB cannot write a
	// gigabyte.
	{ &PassBudgets::m_ExportBytes, 64, uint64_t(64) << 20 },
	// A class of a real game names a few thousand properties in a few
	// dozen bytes each, and a table name of the data is a few dozen bytes:
	// a crafted one that repeats its properties through many references,
	// under a long name, asks for many times its size.
	{ &PassBudgets::m_PropertyNames, 4, uint64_t(32) << 20 },
	// Real events hold a few keys of bytes each: a few hundredths of a key
	// per byte of a demo. Keys of one bit reach eight a byte.
	{ &PassBudgets::m_GameEventKeys, 4, uint64_t(1) << 22 },
	{ &PassBudgets::m_VerifiedGameEventKeys, 2, uint64_t(1) << 21 },
	// A real demo's largest command decodes to a few megabytes, its string
	// tables to less; a crafted one can make a few bits (and a compressed
	// block 22 times fewer) cost a hundred bytes each.
	{ &PassBudgets::m_DecodedMemory, 4, uint64_t(32) << 20 },
	{ &PassBudgets::m_StringTableMemory, 4, uint64_t(32) << 20 },
};

// The rate of one budget of the table.
constexpr const PassBudgetRate& RateOf(Budget PassBudgets::*budget)
{
	for (const PassBudgetRate& rate : PassBudgetRates)
	{
		if (rate.m_Budget == budget)
			return rate;
	}
	throw "a budget of PassBudgets without a rate";
}

inline void PassBudgets::SetLimitsFor(uint64_t inputBytes)
{
	for (const PassBudgetRate& rate : PassBudgetRates)
		(this->*rate.m_Budget).SetLimit(rate.LimitFor(inputBytes));
}
} // namespace demomend
