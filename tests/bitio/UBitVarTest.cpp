/*
 * Checks a variable-length unsigned read: the first 6 bits hold a 2-bit selector below the value's
 * low 4 bits, and the selector decides whether 0, 4, 8 or 28 higher bits follow.
 */
#include "support/Bits.h"
#include "bitio/MalformedDemo.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace demomend;

using testbits::ReaderOf;

TEST(ReadUBitVar, EachFormCarriesItsValueBits)
{
	struct Case
	{
		testbits::Fields fields;
		uint32_t value;
		uint64_t bitsRead;
	};
	// In the fourth case selector 2 asks for 8 more bits: (0xAB << 4) | 5 is 0xAB5, after 6 + 8 =
	// 14 bits.
	const Case cases[] = {
		{ { { (15 << 2) | 0, 6 } }, 15, 6 },                          // 4 value bits
		{ { { (0 << 2) | 1, 6 }, { 1, 4 } }, 16, 10 },                // 8 value bits
		{ { { (3 << 2) | 1, 6 }, { 0xF, 4 } }, 0xF3, 10 },
		{ { { (5 << 2) | 2, 6 }, { 0xAB, 8 } }, 0xAB5, 14 },          // 12 value bits
		{ { { (0xF << 2) | 3, 6 }, { 0xFFFFFFF, 28 } }, 0xFFFFFFFF, 34 }, // 32 value bits
		{ { { (7 << 2) | 3, 6 }, { 0x1234567, 28 } }, 0x12345677, 34 },
	};
	for (const Case& c : cases)
	{
		BitIOReader r = ReaderOf(c.fields);
		EXPECT_EQ(r.ReadUBitVar(), c.value);
		EXPECT_EQ(r.GetPosition().ToBits(), c.bitsRead);
	}
}

TEST(ReadUBitVar, TruncatedFieldFailsWithReadError)
{
	BitIOReader r = ReaderOf({ { (1 << 2) | 2, 6 }, { 0x3, 4 } }); // needs 8 more bits, has 4
	EXPECT_THROW(r.ReadUBitVar(), MalformedDemo);
}
