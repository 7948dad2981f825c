/*
 * Measures decoding single property values, one coding after another, without any entity or delta
 * around them. The fixture writes 64 rounds of values by hand at the bit level, and the benchmark
 * reads them back through the property definitions. Nothing in the stream names a value's coding,
 * so the writes of a round must follow the order of the definitions exactly.
 */
#include "DataTablesBuilder.h"

#include "bitio/BitIOWriter.h"
#include "datatables/PropertyValue.h"
#include "datatables/SendPropDefinition.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace demomend;

namespace
{
	using demobuilder::MakeProp;
	using F = SendPropFlags;

	// A mix of the codings an entity class uses, each followed by its value.
	struct Fixture
	{
		// The order is part of the data format: a definition added, moved or given another width
		// needs the same change in the writing loop, or the values after it are read from the
		// wrong bits.
		std::vector<std::shared_ptr<SendPropDefinition>> m_Defs;
		std::shared_ptr<std::byte[]> m_Data;
		size_t m_Size = 0;

		Fixture()
		{
			m_Defs = {
				MakeProp(SendPropType::Int, "i", F::Unsigned, 12),
				MakeProp(SendPropType::Int, "v", F::VarInt),
				MakeProp(SendPropType::Float, "q", F::None, 10, -1, 1),
				MakeProp(SendPropType::Float, "n", F::NoScale),
				MakeProp(SendPropType::Float, "mp", F::CoordMP),
				MakeProp(SendPropType::Vector, "origin", F::CoordMPLowPrecision),
				MakeProp(SendPropType::Vector, "normal", F::Normal),
				MakeProp(SendPropType::VectorXY, "xy", F::CoordMPIntegral),
				MakeProp(SendPropType::Float, "c", F::Coord),
				MakeProp(SendPropType::String, "s"),
			};
			auto array = MakeProp(SendPropType::Array, "a");
			array->m_ArrayElements = 8;
			array->m_ArrayElement = MakeProp(SendPropType::Int, "e", F::None, 6);
			m_Defs.push_back(array);

			std::mt19937 rng(7);
			BitIOWriter w;
			for (int round = 0; round < 64; ++round)
			{
				w.Write(rng() & 0xFFF, 12);
				// Takes one to three bytes depending on the value, so rounds differ in length and
				// can't be located without decoding those before them.
				w.WriteVarInt32(rng() & 0xFFFF);
				w.Write(rng() & 0x3FF, 10);
				w.Write(float(rng() % 1000) * 0.5f, 32);
				// Each 14-bit write holds the three low bits 011 and an 11-bit number above them.
				// The fraction follows: 5 bits for mp, 3 for each component of origin.
				for (int k = 0; k < 4; ++k) // mp, then three low precision components
					w.Write(0b011 | ((rng() & 0x7FF) << 3), 14), w.Write(rng() & 0x1F, k == 0 ? 5 : 3);
				for (int k = 0; k < 2; ++k)
					w.Write(rng() & 0xFFF, 12);
				w.Write(rng() & 1, 1);
				for (int k = 0; k < 2; ++k)
					w.Write(0b011 | ((rng() & 0x7FF) << 3), 14);
				w.WriteBitCoord(float(rng() % 4096) * 0.25f);
				// The string's length in 9 bits, then its five characters without a terminator.
				w.Write(5, 9);
				w.WriteBytes("hello", 5);
				// The array's element count. It takes 4 bits because a count of 0 to 8 doesn't fit
				// in 3, which end at 7.
				w.Write(8, 4);
				for (int k = 0; k < 8; ++k)
					w.Write(rng() & 0x3F, 6);
			}
			// Padding comes before the size is taken, so that m_Bytes covers the last, partly
			// filled byte.
			w.PadToByte();
			w.Seek(FromBits(0), Seek::Start);
			m_Size = w.Size().m_Bytes;
			m_Data = std::shared_ptr<std::byte[]>(new std::byte[m_Size]);
			std::memcpy(m_Data.get(), w.GetPtr(), m_Size);
		}
	};

	void BM_DecodeValue(benchmark::State& state)
	{
		static const Fixture fixture;
		// One cell for each definition, reused in every round, so a cell always receives values of
		// the same coding.
		std::vector<PropertyValue> cells(fixture.m_Defs.size());
		int64_t values = 0;
		for (auto _ : state)
		{
			BitIOReader reader(fixture.m_Data, fixture.m_Size);
			for (int round = 0; round < 64; ++round)
				for (size_t i = 0; i < fixture.m_Defs.size(); ++i)
					benchmark::DoNotOptimize(fixture.m_Defs[i]->DecodeValue(reader, cells[i]));
			// 64 rounds of 11 definitions make 704 values per iteration; the array counts as one.
			values += 64 * int64_t(fixture.m_Defs.size());
		}
		state.SetItemsProcessed(values);
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.m_Size));
	}
	BENCHMARK(BM_DecodeValue);
}
