// The entity's delta decoding (a cursor over the table's codings, values and
// stamps in separate arrays, callbacks listed apart) against a slow reference
// that reads each field of a delta on the reader and decodes each value with
// its definition into a plain list of cells: the same values, stamps, counts,
// change reports, end positions and failures, delta after delta, with resets
// and copies between them.

#include "DataTablesBuilder.h"
#include "EntityBuilder.h"

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"
#include "bitio/ParseException.h"
#include "datatables/PropertyEncoder.h"
#include "datatables/PropertyFlattener.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "world/TempEntity.h"

#include "support/Bits.h"
#include "support/CellText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace demomend;
using namespace demobuilder;

namespace
{
	using F = SendPropFlags;

	// Properties as the format describes them, one field at a time.
	struct ReferenceEntity
	{
		std::vector<std::shared_ptr<SendPropDefinition>> m_Flat;
		std::vector<PropertyValue> m_Values;
		std::vector<PropertyStamp> m_Stamps;
		uint32_t m_Deltas = 0;
		std::vector<size_t> m_Changed;

		explicit ReferenceEntity(const std::vector<std::shared_ptr<SendPropDefinition>>& flat)
			: m_Flat(flat), m_Values(flat.size()), m_Stamps(flat.size())
		{
		}

		uint32_t ReadDelta(BitIOReader& r, int32_t tick)
		{
			if (++m_Deltas == 0)
				m_Deltas = 1;
			uint32_t index = UINT32_MAX;
			uint32_t count = 0;
			while (r.ReadUBits(1, BitIOTypeName<unsigned char>::Name))
			{
				index += r.ReadUBitVar() + 1;
				if (index == UINT32_MAX)
					break;
				if (index >= m_Flat.size())
					throw ParseException("Property index " + std::to_string(index) + " is beyond the " +
						std::to_string(m_Flat.size()) + " properties of server class CAll");
				m_Stamps[index] = { tick, m_Deltas };
				if (m_Flat[index]->DecodeValue(r, m_Values[index]))
					m_Changed.push_back(index);
				++count;
			}
			return count;
		}

		void Reset()
		{
			for (size_t i = 0; i < m_Flat.size(); ++i)
			{
				m_Flat[i]->ResetValue(m_Values[i]);
				m_Stamps[i] = {};
			}
		}

		void CopyFrom(const ReferenceEntity& from)
		{
			m_Values = from.m_Values;
			for (size_t i = 0; i < m_Stamps.size(); ++i)
				m_Stamps[i] = { from.m_Stamps[i].m_ChangedTick, 0 };
		}
	};

	// One step's result, as text to compare.
	std::string State(const std::vector<std::shared_ptr<SendPropDefinition>>& flat,
		std::span<const PropertyValue> values, std::span<const PropertyStamp> stamps)
	{
		std::ostringstream os;
		for (size_t i = 0; i < flat.size(); ++i)
			os << i << "=" << CellText(*flat[i], values[i]) << "@" << stamps[i].m_ChangedTick << "/" << stamps[i].m_Delta << " ";
		return os.str();
	}

	struct Outcome
	{
		uint32_t m_Count = 0;
		uint64_t m_End = 0;
		std::string m_Error;
		std::string m_State;
		std::vector<size_t> m_Changed;

		bool operator==(const Outcome&) const = default;
	};

	std::ostream& operator<<(std::ostream& os, const Outcome& o)
	{
		return os << "count " << o.m_Count << ", end " << o.m_End << ", error '" << o.m_Error << "', changed "
				  << o.m_Changed.size() << "\n"
				  << o.m_State;
	}

	template<typename F>
	void Attempt(Outcome& o, BitIOReader& r, F&& read)
	{
		try
		{
			o.m_Count = read();
			o.m_End = r.GetPosition().ToBits();
		}
		catch (const std::exception& e)
		{
			o.m_Error = std::string(typeid(e).name()) + ": " + e.what();
		}
	}

	BuiltValue RandomValue(std::mt19937& rng, const SendPropDefinition& d)
	{
		const auto any = [&] { return std::bit_cast<float>(static_cast<uint32_t>(rng())); };
		const auto small = [&] { return static_cast<float>(int(rng() % 4000) - 2000) / 8.0f; };
		switch (d.m_Type)
		{
		case SendPropType::Int: return BuiltValue::Int(static_cast<int32_t>(rng()) >> (rng() % 32));
		case SendPropType::Float: return BuiltValue::Float(d.HasFlag(F::NoScale) ? any() : small());
		case SendPropType::Vector: return BuiltValue::Vector(small(), small(), small());
		case SendPropType::VectorXY: return BuiltValue::VectorXY(small(), small());
		case SendPropType::String: return BuiltValue::String(std::string(rng() % 12, char('a' + rng() % 26)));
		case SendPropType::Array:
		{
			std::vector<BuiltValue> elements(rng() % (d.m_ArrayElements + 1));
			for (BuiltValue& e : elements)
				e = RandomValue(rng, *d.m_ArrayElement);
			return BuiltValue::Array(std::move(elements));
		}
		default: return {};
		}
	}
}

TEST(EntityDeltaReference, FastDecodeMatchesTheFieldByFieldReference)
{
	auto stringElement = MakeProp(SendPropType::String, "s");
	auto intElement = MakeProp(SendPropType::Int, "i", F::None, 5);
	auto vectorElement = MakeProp(SendPropType::Vector, "v", F::CoordMP);
	SendTableBuilder builder("DT_All");
	builder.Int("u7", 7, F::Unsigned)
		.Int("s32", 32)
		.Int("s5", 5)
		.Int("var", 32, F::VarInt)
		.Int("uvar", 32, F::VarInt | F::Unsigned)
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
		.Array("points", 2, vectorElement);
	// Enough properties that the indices take every width of increment.
	for (int i = 0; i < 130; ++i)
		builder.Int("n" + std::to_string(i), 1 + i % 32, i % 3 ? F::None : F::Unsigned);
	// Bit counts their codings refuse.
	builder.Int("wide", 40).Float("unquantised", 0, 0, 1).Vector("unscaled", 32, 0, 1);
	auto table = builder.Build();
	PropertyFlattener::FlattenAll({ table });
	auto serverClass = std::make_shared<ServerClass>(0, "CAll", table);
	const auto& flat = table->m_FlatProperties;
	// The builder writes no value for these: deltas reach them by hand.
	std::vector<uint32_t> refused;
	for (size_t i = 0; i < flat.size(); ++i)
	{
		if (flat[i]->m_Name == "wide" || flat[i]->m_Name == "unquantised" || flat[i]->m_Name == "unscaled")
			refused.push_back(static_cast<uint32_t>(i));
	}
	ASSERT_EQ(refused.size(), 3u);

	// The fast path with and without change callbacks (a callback on every
	// property takes the loop that asks for them).
	TempEntity plain({}, serverClass, table);
	TempEntity watched({}, serverClass, table);
	std::vector<size_t> watchedChanges;
	for (size_t i = 0; i < flat.size(); ++i)
		watched.AddPropertyCallback(i, [&](const EntityProperty& p) { watchedChanges.push_back(p.Index()); });
	ReferenceEntity reference(flat);
	// A second pair that takes copies and resets.
	TempEntity copy({}, serverClass, table);
	ReferenceEntity referenceCopy(flat);

	std::mt19937 rng(2026);
	for (int round = 0; round < 1200; ++round)
	{
		SCOPED_TRACE("round " + std::to_string(round));
		BitIOWriter w;
		const unsigned form = rng() % 8;
		if (form == 5)
		{
			// A refused coding, named by the first increment.
			w.WriteUBits(1, 1);
			PropertyEncoder::WriteUBitVar(w, refused[rng() % refused.size()]);
			w.WriteUBits(rng(), 32);
		}
		else if (form == 0)
		{
			// Random bits: mostly failures, some short deltas.
			for (size_t i = 0, n = rng() % 48; i < n; ++i)
				w.WriteUBits(rng() & 0xFF, 8);
		}
		else
		{
			// Deltas as recorded: mostly a few properties near the front,
			// sometimes an index past the class, a cut or an end marker.
			std::vector<uint32_t> picks;
			for (size_t i = 0, n = 1 + rng() % (form == 1 ? 60 : 8); i < n; ++i)
			{
				const uint32_t pick = static_cast<uint32_t>(rng() % 4 ? rng() % 24 : rng() % flat.size());
				if (std::find(refused.begin(), refused.end(), pick) == refused.end())
					picks.push_back(pick);
			}
			if (form == 2)
				picks.push_back(static_cast<uint32_t>(flat.size() + rng() % 3));
			std::sort(picks.begin(), picks.end());
			picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
			std::vector<PropertyChange> changes;
			for (uint32_t index : picks)
				changes.push_back({ index, index < flat.size() ? RandomValue(rng, *flat[index]) : BuiltValue() });
			// An increment that reaches index 0xFFFFFFFF ends a delta too.
			if (form == 3)
				changes.push_back({ UINT32_MAX, BuiltValue() });
			EntityBuilder::WriteDelta(w, *serverClass, changes);
			// Bits after the delta, as the next record's: the loop reads
			// away from the end of its range, where loads take whole words.
			if (form == 6)
				for (size_t i = 0, n = 1 + rng() % 40; i < n; ++i)
					w.WriteUBits(rng() & 0xFF, 8);
		}
		BitIOReader bits = testbits::ReaderOver(w);
		if (form == 4 && bits.RemainingBits() > 1)
			bits = bits.SubReader(BitPosition(), BitPosition::FromBits(rng() % bits.RemainingBits()));
		const int32_t tick = static_cast<int32_t>(round / 3);

		Outcome expected;
		{
			BitIOReader r = bits;
			reference.m_Changed.clear();
			Attempt(expected, r, [&] { return reference.ReadDelta(r, tick); });
			expected.m_State = State(flat, reference.m_Values, reference.m_Stamps);
			expected.m_Changed = reference.m_Changed;
		}
		for (TempEntity* fast : { &plain, &watched })
		{
			Outcome actual;
			BitIOReader r = bits;
			watchedChanges.clear();
			Attempt(actual, r, [&] { return fast->ReadDelta(r, tick); });
			actual.m_State = State(flat, fast->Values(), fast->Stamps());
			actual.m_Changed = fast == &watched ? watchedChanges : expected.m_Changed;
			ASSERT_EQ(actual, expected) << (fast == &watched ? "with callbacks" : "without callbacks");
		}
		EXPECT_EQ(plain.m_Deltas, reference.m_Deltas);

		// Now and then the copy takes the values, or is reset, and reads the
		// same delta after it.
		if (round % 5 == 0)
		{
			copy.CopyPropertiesFrom(plain);
			referenceCopy.CopyFrom(reference);
		}
		else if (round % 7 == 0)
		{
			copy.ResetProperties();
			referenceCopy.Reset();
		}
		Outcome copied, referenceCopied;
		BitIOReader a = bits;
		Attempt(referenceCopied, a, [&] { return referenceCopy.ReadDelta(a, tick + 1); });
		referenceCopied.m_State = State(flat, referenceCopy.m_Values, referenceCopy.m_Stamps);
		BitIOReader b = bits;
		Attempt(copied, b, [&] { return copy.ReadDelta(b, tick + 1); });
		copied.m_State = State(flat, copy.Values(), copy.Stamps());
		ASSERT_EQ(copied, referenceCopied) << "the copied and reset entity";
	}
}
