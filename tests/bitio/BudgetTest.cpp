/*
 * Exercises a spending counter with a limit: a charge either fits whole and is added, or throws
 * and leaves the count as it was, and returned units can be spent again.
 */
#include "bitio/Budget.h"

#include <gtest/gtest.h>

#include <string>

using namespace demomend;

TEST(Budget, ChargesUpToTheLimitAndNamesItselfWhenExceeded)
{
	Budget budget("test things", 10);
	budget.Charge(4);
	budget.Charge(6); // exactly the limit
	EXPECT_EQ(budget.Spent(), 10u);
	EXPECT_FALSE(budget.Fits(1));
	try
	{
		budget.Charge(1);
		FAIL() << "no exception";
	}
	catch (const ParseException& e)
	{
		EXPECT_STREQ(e.what(), "The demo exceeds its test things budget: 1 more units do not fit, 10 of the 10 units "
							   "its size allows are spent");
	}
	EXPECT_EQ(budget.Spent(), 10u); // a refused charge takes nothing

	// 10 - 7 leaves 3 spent, so 7 more units fit and 8 do not.
	budget.Return(7);
	EXPECT_TRUE(budget.Fits(7));
	EXPECT_FALSE(budget.Fits(8));
	budget.Return(100); // never below zero
	EXPECT_EQ(budget.Spent(), 0u);
}

TEST(Budget, HugeAmountsAndOverspentBudgetsDoNotWrap)
{
	Budget budget("test things", 10);
	EXPECT_FALSE(budget.Fits(UINT64_MAX));
	// With 12 of 10 spent, an unsigned 10 - 12 would wrap to a huge remainder and let every charge
	// through.
	budget.Reset(12); // spent past the limit
	EXPECT_TRUE(budget.Fits(0));
	EXPECT_FALSE(budget.Fits(1));
	EXPECT_THROW(budget.Charge(1), ParseException);

	// Without a limit argument the whole 64-bit range can be spent, so exactly one unit is left
	// after the next charge.
	Budget unlimited("test things");
	unlimited.Charge(UINT64_MAX - 1);
	EXPECT_TRUE(unlimited.Fits(1));
	EXPECT_FALSE(unlimited.Fits(2));
}

TEST(Budget, ACustomMessageIsMadeOnlyWhenTheChargeFails)
{
	Budget budget("test things", 3);
	int described = 0;
	const auto describe = [&] {
		++described;
		return std::string("too many test things");
	};
	budget.Charge(3, describe);
	EXPECT_EQ(described, 0);
	try
	{
		budget.Charge(1, describe);
		FAIL() << "no exception";
	}
	catch (const ParseException& e)
	{
		EXPECT_STREQ(e.what(), "too many test things");
	}
	EXPECT_EQ(described, 1);
}
