#include "DataTablesBuilder.h"

#include "bitio/BitCursor.h"
#include "bitio/BitIOWriter.h"
#include "bitio/UncheckedCursor.h"
#include "datatables/PropertyCoding.h"
#include "datatables/PropertyFlattener.h"
#include "datatables/PropertyValue.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"

#include "support/CellText.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <sstream>
#include <string>

using namespace demomend;

using demobuilder::MakeProp;

namespace
{
	using F = SendPropFlags;

	struct Result
	{
		std::string m_Value;
		bool m_Changed = false;
		uint64_t m_Position = 0;
		std::string m_Error;

		bool operator==(const Result&) const = default;
	};

	template<typename F>
	Result Attempt(const SendPropDefinition& d, PropertyValue& cell, BitIOReader& position, F&& decode)
	{
		Result r;
		try
		{
			r.m_Changed = decode();
			r.m_Position = position.GetPosition().ToBits();
		}
		catch (const std::exception& e)
		{
			r.m_Error = std::string(typeid(e).name()) + ": " + e.what();
		}
		r.m_Value = CellText(d, cell);
		return r;
	}
}

// The table's codings decoded through a cursor (the entity path), their
// packed form, and each definition's own DecodeValue through the reader must
// agree on every value, change report, position and failure, for every type
// and coding, bit counts that are refused included; so must the packed form
// read without range checks where the range holds its longest value.
TEST(PropertyCoding, CursorAndTableCodingsDecodeLikeTheDefinition)
{
	auto stringElement = MakeProp(SendPropType::String, "s");
	auto intElement = MakeProp(SendPropType::Int, "i", F::None, 5);
	auto table = demobuilder::SendTableBuilder("DT_All")
					 .Int("u7", 7, F::Unsigned)
					 .Int("s32", 32)
					 .Int("s5", 5)
					 .Int("uvar", 32, F::VarInt | F::Unsigned)
					 .Int("var", 32, F::VarInt)
					 .Int("wide", 33)
					 .Float("unquantised", 0, 0, 1)
					 .Vector("unscaled", 32, 0, 1)
					 .Float("quantised", 11, -100, 100)
					 .Float("raw", 0, 0, 0, F::NoScale)
					 .Float("mp", 0, 0, 0, F::CoordMP)
					 .Float("low", 0, 0, 0, F::CoordMPLowPrecision)
					 .Float("integral", 0, 0, 0, F::CoordMPIntegral)
					 .Float("normal", 0, 0, 0, F::Normal)
					 .Float("coord", 0, 0, 0, F::Coord)
					 .Vector("origin", 0, 0, 0, F::CoordMP)
					 .Vector("direction", 0, 0, 0, F::Normal)
					 .Vector("scaled", 10, -50, 50)
					 .VectorXY("xy", 9, 0, 512)
					 .String("name")
					 .Array("ints", 5, intElement)
					 .Array("names", 3, stringElement)
					 .Build();
	PropertyFlattener::FlattenAll({ table });
	const auto codings = table->GetFlatCodings();
	const auto& flat = table->m_FlatProperties;
	ASSERT_EQ(codings->m_Definitions.size(), flat.size());

	std::mt19937 rng(99);
	for (int round = 0; round < 4000; ++round)
	{
		const size_t index = rng() % flat.size();
		const SendPropDefinition& d = *flat[index];
		BitIOWriter w;
		for (size_t i = 0, n = rng() % 40; i < n; ++i)
			w.WriteUBits(rng() & 0xFF, 8);
		BitIOReader bits = w;
		bits.Seek(BitPosition(), Seek::Start);

		// Both cells start from the same earlier value, so that change
		// reports are compared too.
		PropertyValue byDefinition, byCursor, byPacked;
		if (round % 2)
		{
			BitIOReader first = bits;
			try
			{
				d.DecodeValue(first, byDefinition);
			}
			catch (const std::exception&)
			{
			}
			byCursor = byDefinition;
			byPacked = byDefinition;
		}
		const PropertyValue byPackedStart = byPacked;

		BitIOReader a = bits;
		const Result expected = Attempt(d, byDefinition, a, [&] { return d.DecodeValue(a, byDefinition); });
		BitIOReader b = bits;
		const Result actual = Attempt(d, byCursor, b, [&] {
			BitCursor cursor(b);
			const bool changed = codings->m_Codings[index].Decode(cursor, byCursor);
			cursor.Sync();
			return changed;
		});
		ASSERT_EQ(actual, expected) << d.m_Name << " round " << round;
		BitIOReader c = bits;
		const Result packed = Attempt(d, byPacked, c, [&] {
			BitCursor cursor(c);
			const bool changed = codings->m_Packed[index].Decode(cursor, byPacked, codings->m_Codings[index]);
			cursor.Sync();
			return changed;
		});
		ASSERT_EQ(packed, expected) << d.m_Name << " round " << round << ", packed";

		// The delta loop reads a packed coding without range checks where
		// the range holds m_MaxBits: that must bound every value, and the
		// unchecked read must then give what the checked ones give.
		const PackedCoding& p = codings->m_Packed[index];
		if (p.m_Kind == PackedCoding::Kind::Unknown)
			continue;
		if (expected.m_Error.empty())
		{
			ASSERT_LE(expected.m_Position, p.m_MaxBits) << d.m_Name << " round " << round;
		}
		if (bits.RemainingBits() < p.m_MaxBits)
			continue;
		PropertyValue byUnchecked = byPackedStart;
		BitIOReader e = bits;
		const Result unchecked = Attempt(d, byUnchecked, e, [&] {
			BitCursor cursor(e);
			UncheckedCursor fast(cursor);
			const bool changed = p.DecodeOr(fast, byUnchecked, [] { return false; });
			cursor.MoveTo(fast.GetBitPosition());
			cursor.Sync();
			return changed;
		});
		ASSERT_EQ(unchecked, expected) << d.m_Name << " round " << round << ", unchecked";
	}
}
