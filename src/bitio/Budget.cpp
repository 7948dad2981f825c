/*
 * Words the failure of a Charge that does not fit.
 */
#include "bitio/Budget.h"

namespace demomend
{
void Budget::Exceeded(uint64_t amount) const
{
	// Charge has not added the amount yet, so m_Spent excludes it.
	throw BudgetExceeded("The demo exceeds its " + std::string(m_Name) + " budget: " + std::to_string(amount) + " more " +
		m_Unit + " do not fit, " + std::to_string(m_Spent) + " of the " + std::to_string(m_Limit) + " " + m_Unit +
		" its size allows are spent");
}
} // namespace demomend
