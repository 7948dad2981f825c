#pragma once

#include "bitio/Budget.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace demomend
{
class StringTable;

// Answers which slot of the static baseline table holds the baseline of a
// server class: the first slot whose text reads as the class index (strtoul,
// base 0; an empty or unwritten slot reads as 0). Every entity that enters
// without an instance baseline asks, so the answers are kept and the table
// is walked again only after it changed. Those walks are charged to a work
// budget: a demo that changes a large table between every two lookups would
// otherwise take time that grows with the product of the two.
class StaticBaselineIndex
{
public:
	// The slot for `classIndex`, or empty when no slot names it. A walk
	// charges the entries it visits to `visits`, which raises ParseException
	// when they do not fit.
	std::optional<uint32_t> Find(const std::shared_ptr<StringTable>& table, uint32_t classIndex, Budget& visits);

private:
	void Rebuild(const StringTable& table, Budget& visits);

	std::weak_ptr<const StringTable> m_Table; // the table the answers are for
	uint64_t m_Version = 0;                   // its version when they were found
	std::unordered_map<unsigned long, uint32_t> m_FirstSlot; // by non-zero number
	std::optional<uint32_t> m_ZeroSlot;
};
} // namespace demomend
