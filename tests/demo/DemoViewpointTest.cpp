#include "bitio/BitIOWriter.h"
#include "demo/DemoViewpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace demomend;

namespace
{
	// The raw bit patterns of every field, NaNs included, so that two view
	// points compare equal exactly when they hold the same bits.
	std::vector<uint32_t> Words(const DemoViewpoint& v)
	{
		std::vector<uint32_t> words{ static_cast<uint32_t>(v.m_Flags) };
		for (const auto* vector : { &v.m_Origin1, &v.m_VectorB1, &v.m_VectorC1, &v.m_Origin2, &v.m_VectorB2, &v.m_VectorC2 })
			for (float f : *vector)
				words.push_back(std::bit_cast<uint32_t>(f));
		return words;
	}

	std::vector<uint8_t> Contents(BitIOWriter w)
	{
		const uint64_t bytes = (w.EndPosition() - w.StartPosition()).BytesCeil();
		w.Seek(BitPosition(), Seek::Start);
		std::vector<uint8_t> out(bytes);
		for (uint8_t& b : out)
			b = static_cast<uint8_t>(w.ReadUBits(std::min<uint64_t>(8, w.RemainingBits())));
		return out;
	}

	std::string ErrorOf(const std::function<void()>& f)
	{
		try
		{
			f();
		}
		catch (const std::exception& e)
		{
			return e.what();
		}
		return {};
	}
}

// The block copies read and write exactly what the fields one by one do, at
// every bit offset, and a range too short for the block fails as the fields do.
TEST(DemoViewpoint, BlockCopiesMatchTheFieldsAtEveryOffset)
{
	std::mt19937 rng(76);
	for (unsigned offset = 0; offset < 8; ++offset)
	{
		for (int round = 0; round < 20; ++round)
		{
			BitIOWriter w;
			w.WriteUBits(rng(), offset);
			for (size_t i = 0; i < DemoViewpoint::ByteSize + 3; ++i)
				w.WriteUBits(rng() & 0xFF, 8);

			// Whole ranges, and ranges ending inside the view point.
			const uint64_t fieldBits = DemoViewpoint::ByteSize * 8;
			const uint64_t length = round < 10 ? fieldBits + rng() % 24 : rng() % fieldBits;
			const BitIOReader range = BitIOReader(w).SubReader(FromBits(offset), FromBits(offset + length));

			BitIOReader byFields = range;
			BitIOReader byBlock = range;
			DemoViewpoint fields, block;
			const std::string fieldsError = ErrorOf([&] { fields.ReadFields(byFields); });
			const std::string blockError = ErrorOf([&] { block.ReadElement(byBlock); });
			ASSERT_EQ(blockError, fieldsError) << "offset " << offset << " round " << round;
			ASSERT_EQ(Words(block), Words(fields)) << "offset " << offset << " round " << round;
			ASSERT_EQ(byBlock.GetPosition(), byFields.GetPosition()) << "offset " << offset << " round " << round;
			if (!fieldsError.empty())
				continue;

			// Written after the same prefix, the bytes are the same.
			BitIOWriter outFields, outBlock;
			outFields.WriteUBits(0x55, offset);
			outBlock.WriteUBits(0x55, offset);
			fields.WriteFields(outFields);
			block.WriteElement(outBlock);
			ASSERT_EQ(outBlock.GetPosition(), outFields.GetPosition());
			ASSERT_EQ(Contents(outBlock), Contents(outFields)) << "offset " << offset << " round " << round;
		}
	}
}
