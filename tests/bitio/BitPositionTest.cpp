/*
 * Checks that a byte-and-bit position carries and borrows in units of eight bits, and converts to
 * and from a plain bit count.
 */
#include "bitio/BitPosition.h"
#include "bitio/MalformedDemo.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace demomend;

TEST(BitPosition, ArithmeticAndOrder)
{
	EXPECT_EQ(BitPosition(1, 5) + BitPosition(0, 4), BitPosition(2, 1));
	EXPECT_EQ(BitPosition(2, 1) - BitPosition(0, 4), BitPosition(1, 5));
	EXPECT_LT(BitPosition(1, 7), BitPosition(2, 0));
	EXPECT_EQ(FromBits(13), BitPosition(1, 5));
	EXPECT_EQ(BitPosition(1, 5).ToBits(), 13u);
	// 2^61 bytes are 2^64 bits, one more than the count can hold, so it saturates instead of
	// wrapping to 0.
	EXPECT_EQ(BitPosition(uint64_t(1) << 61, 0).ToBits(), UINT64_MAX);
	try
	{
		(void)(BitPosition(0, 3) - BitPosition(0, 4));
		FAIL() << "no exception";
	}
	catch (const MalformedDemo& e)
	{
		EXPECT_STREQ(e.what(), "Negative BitPositions are not supported");
	}
}
