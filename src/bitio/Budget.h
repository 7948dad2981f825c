#pragma once

#include "bitio/ParseException.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace demomend
{
// A charge that did not fit a budget. Observers of a pass (the export, the
// user report, the verifier) tell it from the other errors of the data: a
// budget of theirs fails them alone, not the demo.
class BudgetExceeded : public ParseException
{
public:
	using ParseException::ParseException;
};

// What a demo may make the pass spend of one resource: bytes of memory,
// steps of work, records read. A few bytes of a crafted demo can ask for
// gigabytes or hours, so every such cost is charged to a budget whose limit
// follows the size of the input, and a charge that does not fit raises
// ParseException, which names the budget, instead of taking it.
class Budget
{
public:
	static constexpr uint64_t Unlimited = UINT64_MAX;

	// `unit` names what the budget counts, in its messages.
	explicit Budget(const char* name, uint64_t limit = Unlimited, const char* unit = "units")
		: m_Name(name), m_Unit(unit), m_Limit(limit)
	{
	}

	const char* Name() const { return m_Name; }
	uint64_t Limit() const { return m_Limit; }
	uint64_t Spent() const { return m_Spent; }
	void SetLimit(uint64_t limit) { m_Limit = limit; }
	// Forgets what was spent (for tests and for a budget reused per item).
	void Reset(uint64_t spent = 0) { m_Spent = spent; }

	// Whether `amount` more fits what is left.
	bool Fits(uint64_t amount) const { return amount <= m_Limit - std::min(m_Spent, m_Limit); }

	// Takes `amount`, or raises ParseException and takes nothing. The message
	// names the budget, the amount and what is left.
	void Charge(uint64_t amount)
	{
		if (!Fits(amount))
			Exceeded(amount);
		m_Spent += amount;
	}

	// The same, with the exception's message made by `describe()`, which is
	// called only when the charge does not fit.
	template<class Describe>
	void Charge(uint64_t amount, Describe&& describe)
	{
		if (!Fits(amount))
			throw BudgetExceeded(std::string(describe()));
		m_Spent += amount;
	}

	// Gives back what a charge took, once the memory is released.
	void Return(uint64_t amount) { m_Spent -= std::min(amount, m_Spent); }

private:
	[[noreturn]] void Exceeded(uint64_t amount) const;

	const char* m_Name;
	const char* m_Unit;
	uint64_t m_Limit;
	uint64_t m_Spent = 0;
};

// The memory budgets of the decoders of the thread that runs a pass. The
// readers of elements have no world to charge, so the pass makes its budgets
// the current ones of its thread while it runs (a Scope); outside a pass
// nothing is charged.
//   Decoded: what the command being read holds (its entries, messages,
//   tables, keys); the pass gives it back when the command is released.
//   Retained: what the world's string tables hold over the pass.
class DecodeBudgets
{
public:
	static void ChargeDecoded(uint64_t bytes)
	{
		if (Budget* budget = s_Decoded)
			budget->Charge(bytes);
	}
	static void ChargeRetained(uint64_t bytes)
	{
		if (Budget* budget = s_Retained)
			budget->Charge(bytes);
	}
	static void ReturnRetained(uint64_t bytes)
	{
		if (Budget* budget = s_Retained)
			budget->Return(bytes);
	}

	class Scope
	{
	public:
		Scope(Budget& decoded, Budget& retained) : m_Decoded(s_Decoded), m_Retained(s_Retained)
		{
			s_Decoded = &decoded;
			s_Retained = &retained;
		}
		~Scope()
		{
			s_Decoded = m_Decoded;
			s_Retained = m_Retained;
		}
		Scope(const Scope&) = delete;
		Scope& operator=(const Scope&) = delete;

	private:
		Budget* m_Decoded;
		Budget* m_Retained;
	};

private:
	static inline thread_local Budget* s_Decoded = nullptr;
	static inline thread_local Budget* s_Retained = nullptr;
};
} // namespace demomend
