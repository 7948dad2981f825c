#pragma once

#include <algorithm>
#include <cstdint>

// Whether `amount` more fits a budget of which `spent` is taken (a budget
// may have been overspent by a caller that charged without asking).
inline bool FitsInBudget(uint64_t amount, uint64_t spent, uint64_t budget)
{
	return amount <= budget - std::min(spent, budget);
}
