#include "bitio/BitAppender.h"
#include "bitio/BitIOWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace demomend;

// The appender against the writer it stands in for: the same fields, byte
// runs and strings (of every length up to 19, with and without a zero of
// their own at the end) at every bit offset give the same bits, also after
// a Clear() that leaves the old words behind.
TEST(BitAppender, WritesWhatTheWriterWrites)
{
	std::mt19937 rng(5);
	const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
	BitAppender appender;
	for (int round = 0; round < 40; ++round)
	{
		appender.Clear();
		BitIOWriter writer;
		for (size_t n = 1 + pick(200); n > 0; --n)
		{
			switch (pick(3))
			{
			case 0:
			{
				const unsigned bits = unsigned(pick(65));
				const uint64_t value = (uint64_t(rng()) << 32) | rng();
				appender.WriteUBits(value, bits);
				writer.WriteUBits(value, bits);
				break;
			}
			case 1:
			{
				std::string bytes(pick(40), '\0');
				for (char& c : bytes)
					c = char(rng());
				appender.WriteBytes(bytes.data(), bytes.size());
				writer.WriteBytes(bytes.data(), bytes.size());
				break;
			}
			default:
			{
				// Different characters at every place (a string's last bytes
				// go in one field with its zero), and now and then a string
				// that ends with its own zero.
				std::string text(pick(20), '\0');
				for (char& c : text)
					c = char('a' + pick(26));
				if (!text.empty() && pick(4) == 0)
					text.back() = '\0';
				appender.WriteString(text);
				writer.WriteString(text);
				break;
			}
			}
		}
		ASSERT_EQ(appender.GetBitPosition(), writer.EndPosition().ToBits()) << "round " << round;
		const size_t bytes = writer.EndPosition().BytesCeil();
		ASSERT_GE(appender.SizeInBytes(), bytes);
		ASSERT_EQ(0, std::memcmp(appender.Data(), writer.GetSharedData()->m_Data, bytes)) << "round " << round;
		// The bits past the end of the last byte are zeros, as the writer's.
		if (const unsigned tail = unsigned(appender.GetBitPosition() % 8))
		{
			EXPECT_EQ(appender.Data()[bytes - 1] >> tail, 0) << "round " << round;
		}
	}
}
