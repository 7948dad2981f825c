/*
 * Checks a per-thread store of malloc'ed blocks: Give hands a block over, and a later Take of the
 * same kind on the same thread can get it back. Equal pointers show the reuse, so the tests run on
 * new threads, where no block kept earlier can answer.
 */
#include "bitio/KeptBlocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

using namespace demomend;

namespace
{
	constexpr size_t MiB = size_t(1) << 20;

	// Runs the body on a thread of its own: a fresh thread keeps nothing, and
	// its end frees what it kept.
	template <typename Body>
	void OnFreshThread(Body body)
	{
		std::thread(body).join();
	}
}

TEST(KeptBlocks, AGivenBlockServesTheNextRequestOfAtLeastHalfItsSize)
{
	struct Case
	{
		const char* name;
		size_t given;
		size_t asked;
		bool reused;
	};
	// With 4 MiB kept, requests from 2 MiB to 4 MiB get the block; one byte less would leave over
	// half of it unused, and one byte more does not fit.
	const Case cases[] = {
		{ "smaller", 4 * MiB, 3 * MiB, true },
		{ "the same size", 4 * MiB, 4 * MiB, true },
		{ "exactly half", 4 * MiB, 2 * MiB, true },
		{ "less than half", 4 * MiB, 2 * MiB - 1, false },
		{ "larger", 4 * MiB, 4 * MiB + 1, false },
		{ "a block below the minimum is not kept", KeptBlocks::MinimumSize - 1, KeptBlocks::MinimumSize - 1, false },
		{ "a request below the minimum takes nothing", 2 * MiB, KeptBlocks::MinimumSize - 1, false },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		OnFreshThread([&] {
			void* given = std::malloc(c.given);
			ASSERT_NE(given, nullptr);
			KeptBlocks::Give(KeptBlocks::Kind::Output, given, c.given);
			size_t size = 0;
			void* taken = KeptBlocks::Take(KeptBlocks::Kind::Output, c.asked, size, false);
			if (c.reused)
			{
				EXPECT_EQ(taken, given);
				// The reported size is the block's own, not the request's: asking for 3 MiB yields
				// 4 MiB.
				EXPECT_EQ(size, c.given);
			}
			else
				EXPECT_EQ(size, c.asked);
			KeptBlocks::Give(KeptBlocks::Kind::Output, taken, size);
		});
	}
}

TEST(KeptBlocks, AReusedBlockIsZeroedWhenAskedAndKeptApartByKindAndThread)
{
	OnFreshThread([] {
		void* given = std::malloc(2 * MiB);
		ASSERT_NE(given, nullptr);
		// The pattern proves that the zeros found at the end were written by Take.
		std::memset(given, 0xA5, 2 * MiB);
		KeptBlocks::Give(KeptBlocks::Kind::Output, given, 2 * MiB);

		// Neither the other kind nor another thread sees it.
		size_t size = 0;
		void* input = KeptBlocks::Take(KeptBlocks::Kind::Input, 2 * MiB, size, false);
		// The given block is still allocated here, so a fresh allocation cannot share its address.
		EXPECT_NE(input, given);
		KeptBlocks::Give(KeptBlocks::Kind::Input, input, size);
		std::thread([&] {
			size_t otherSize = 0;
			void* other = KeptBlocks::Take(KeptBlocks::Kind::Output, 2 * MiB, otherSize, false);
			EXPECT_NE(other, given);
			// The taker owns the block and may free it directly instead of giving it back.
			std::free(other);
		}).join();

		void* taken = KeptBlocks::Take(KeptBlocks::Kind::Output, 2 * MiB, size, true);
		ASSERT_EQ(taken, given);
		const auto* bytes = static_cast<const unsigned char*>(taken);
		for (size_t i = 0; i < size; ++i)
			ASSERT_EQ(bytes[i], 0u) << "byte " << i;
		std::free(taken);
	});
}
