// Decoding entity property deltas into one entity whose properties stay in
// cache: the cost of the delta loop and the value codec alone.

#include "DataTablesBuilder.h"
#include "EntityBuilder.h"

#include "datatables/PropertyFlattener.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "world/Entity.h"
#include "world/WorldState.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace demomend;

namespace
{
	using namespace demobuilder;
	using F = SendPropFlags;

	// Holds one class with ten differently coded properties and a single bit stream of 2,000
	// deltas for it, written one after another. A reader has to take them in order, and
	// m_DeltaCount tells it when to stop.
	struct Fixture
	{
		std::shared_ptr<WorldState> m_World = WorldState::Create();
		std::shared_ptr<ServerClass> m_Class;
		BitIOReader m_Deltas;
		uint64_t m_DeltaCount = 0;
		uint64_t m_PropertyCount = 0;

		Fixture()
		{
			auto table = SendTableBuilder("DT_Mixed")
							 .Float("origin_x", 0, 0, 0, F::CoordMP)
							 .Vector("origin", 0, 0, 0, F::CoordMPLowPrecision)
							 .Float("angle", 12, 0, 360)
							 .Int("health", 8, F::Unsigned)
							 .Int("flags", 32)
							 .Int("money", 32, F::VarInt)
							 .Float("speed", 0, 0, 0, F::NoScale)
							 .Vector("normal", 0, 0, 0, F::Normal)
							 .VectorXY("xy", 0, 0, 0, F::CoordMPIntegral)
							 .Float("cycle", 10, 0, 1)
							 .Build();
			// Has to come before the loop below, which walks the flattened list and uses positions
			// in it as property indices.
			PropertyFlattener::FlattenAll({ table });
			m_Class = std::make_shared<ServerClass>(0, "CMixed", table);

			std::mt19937 rng(3);
			const auto& flat = table->m_FlatProperties;
			BitIOWriter w;
			for (int d = 0; d < 2000; ++d)
			{
				std::vector<PropertyChange> changes;
				for (uint32_t i = 0; i < flat.size(); ++i)
				{
					// Leaves out about one property in 16, so a delta changes about 9.4 of the ten
					// on average and the gaps between indices vary. The indices still rise within
					// each delta.
					if (rng() % 16 == 0)
						continue;
					const SendPropDefinition& def = *flat[i];
					BuiltValue v;
					switch (def.m_Type)
					{
					// Values of 0 to 255 fit the narrowest integer here, the 8-bit unsigned
					// health, as well as the two wider ones.
					case SendPropType::Int: v = BuiltValue::Int(int32_t(rng() & 0xFF)); break;
					case SendPropType::Float: v = BuiltValue::Float(float(rng() % 1000) / 4); break;
					case SendPropType::Vector: v = BuiltValue::Vector(0.25f, -0.5f, 1.0f); break;
					default: v = BuiltValue::VectorXY(float(rng() % 3000), -7.0f); break;
					}
					if (def.HasFlag(F::Normal))
						v = BuiltValue::Vector(0.25f, -0.5f, 1.0f);
					// Only angle and cycle get here. The random value above can reach 249.75, far
					// outside cycle's range of 0 to 1, so both take their low value, 0, which is
					// in range.
					if (def.m_Type == SendPropType::Float && !def.HasFlag(F::CoordMP) && !def.HasFlag(F::NoScale))
						v = BuiltValue::Float(def.m_LowValue);
					changes.push_back({ i, v });
				}
				m_PropertyCount += changes.size();
				EntityBuilder::WriteDelta(w, *m_Class, changes);
				++m_DeltaCount;
			}
			m_Deltas = w;
			m_Deltas.Seek(BitPosition(), Seek::Start);
		}
	};

	void BM_EntityReadDelta(benchmark::State& state)
	{
		// Built on the first call and kept, so later calls with other iteration counts don't
		// generate the deltas again.
		static const Fixture fixture;
		auto entity = std::make_shared<Entity>(fixture.m_World, fixture.m_Class, fixture.m_Class->m_DataTable, 1, 1);
		for (auto _ : state)
		{
			// The copy starts at the first delta and leaves the fixture's own reader unmoved,
			// which the byte count after the loop relies on.
			BitIOReader r = fixture.m_Deltas;
			for (uint64_t d = 0; d < fixture.m_DeltaCount; ++d)
				benchmark::DoNotOptimize(entity->ReadDelta(r, 5));
		}
		// An item is one property value, not one delta.
		state.SetItemsProcessed(int64_t(state.iterations() * fixture.m_PropertyCount));
		state.SetBytesProcessed(int64_t(state.iterations() * fixture.m_Deltas.RemainingBits() / 8));
	}
}

BENCHMARK(BM_EntityReadDelta);
