#include "WorldPackets.h"

#include "BenchDemo.h"
#include "FuzzSupport.h"

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"
#include "bitio/Budget.h"
#include "demo/DemoCommandReader.h"
#include "demo/DemoCommandType.h"
#include "demo/DemoStringTablesCommand.h"
#include "export/JsonLinesExporter.h"
#include "pass/RepairStaticBaselines.h"
#include "world/MessageVerifier.h"
#include "world/WorldState.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace demomend;

namespace fuzz
{
	PreparedWorld& PreparedWorld::Get()
	{
		static PreparedWorld world;
		return world;
	}

	PreparedWorld::PreparedWorld()
	{
		// The signon is set up again for every input, so it is small: a few
		// classes of every kind of property and coding, their baselines and
		// small name tables. A few entities enter in the first packet; a few
		// hundred packets after it are enough for the seeds.
		const BenchDemo demo = BenchDemo::GenerateSmallSignon(400, 3);
		m_Size = demo.m_Bytes.size();
		m_Data = CopyInput(demo.m_Bytes);
		m_World = WorldState::Create();
		m_Discard = std::fopen("/dev/null", "w");
		if (!m_Discard)
			throw std::runtime_error("cannot open /dev/null");

		BitIOReader reader(m_Data, m_Size);
		m_Header.ReadElement(reader);
		const std::shared_ptr<WorldState> world = WorldState::Create();
		world->m_Budgets.SetLimitsFor(m_Size);
		const DecodeBudgets::Scope budgets(world->m_Budgets.m_DecodedMemory, world->m_Budgets.m_StringTableMemory);
		for (;;)
		{
			const size_t offset = reader.GetPosition().m_Bytes;
			std::shared_ptr<TimestampedDemoCommand> command = DemoCommandReader::ReadCommand(reader);
			if (!command)
			{
				m_TailOffsets.push_back(offset);
				break;
			}
			if (!m_TailOffsets.empty() || command->GetType() == DemoCommandType::dem_packet)
			{
				if (m_TailOffsets.empty())
					m_SignonBytes = offset;
				m_TailOffsets.push_back(offset);
				continue;
			}
			// The snapshot is repaired once here, as the pass does before it
			// applies it.
			if (command->GetType() == DemoCommandType::dem_stringtables)
				RepairStaticBaselines(*world, static_cast<DemoStringTablesCommand&>(*command), nullptr);
			command->ApplyWorldState(*world);
			m_Signon.push_back(std::move(command));
		}
	}

	namespace
	{
		// Makes the world what WorldState::Create() makes, in place: a world
		// is a third of a megabyte of slots, and under the address sanitizer
		// mapping a new one and unmapping the last costs as much as an
		// input's packets. Its registry of listeners stays bound to it.
		void ResetWorld(WorldState& world)
		{
			static_cast<WorldGameState&>(world) = WorldGameState();
			WorldPassContext& context = world;
			WorldEvents events = std::move(context.m_Events);
			{
				// What it holds is let go while the budgets it charged are
				// still there to take it back.
				const WorldPassContext used = std::move(context);
			}
			context = WorldPassContext();
			context.m_Events = std::move(events);
		}
	}

	void PreparedWorld::Run(std::span<const std::byte> commands)
	{
		WorldState* const world = m_World.get();
		world->m_Budgets.SetLimitsFor(m_SignonBytes + commands.size());
		MessageVerifier verifier;
		world->m_Verifier = &verifier;
		JsonLinesExporter exporter(m_Discard, m_Header, ExportKinds::All());
		world->m_Events.AddListener(&exporter);
		{
			const DecodeBudgets::Scope budgets(world->m_Budgets.m_DecodedMemory, world->m_Budgets.m_StringTableMemory);
			RunGuarded([&] {
				for (const std::shared_ptr<TimestampedDemoCommand>& command : m_Signon)
					command->ApplyWorldState(*world);
				BitIOReader reader(CopyInput(commands), commands.size());
				BitIOWriter writer;
				std::shared_ptr<TimestampedDemoCommand> command;
				for (;;)
				{
					world->m_Budgets.m_DecodedMemory.Reset();
					command = DemoCommandReader::ReadCommand(reader, std::move(command));
					if (!command)
						break;
					const DemoCommandType type = command->GetType();
					if (type == DemoCommandType::dem_stringtables)
						RepairStaticBaselines(*world, static_cast<DemoStringTablesCommand&>(*command), nullptr);
					command->ApplyWorldState(*world);
					writer.Write(type, 8);
					command->WriteElement(writer);
				}
			});
			(void)exporter.Finish();
		}
		world->m_Events.RemoveListener(&exporter);
		world->m_Verifier = nullptr;
		// Here rather than before the next input, so that what an input
		// allocates is freed while it runs (the fuzzer takes more
		// allocations than frees for a leak).
		ResetWorld(*world);
	}

	std::vector<std::vector<std::byte>> PreparedWorld::TailChunks(size_t commands, size_t most) const
	{
		// Each run begins with the first packet, where the entities that the
		// packets after it update enter.
		std::vector<std::vector<std::byte>> chunks;
		if (m_TailOffsets.size() < 2)
			return chunks;
		const std::span<const std::byte> first(m_Data.get() + m_TailOffsets[0], m_Data.get() + m_TailOffsets[1]);
		for (size_t begin = 1; begin + 1 < m_TailOffsets.size() && chunks.size() < most; begin += commands)
		{
			const size_t end = std::min(begin + commands, m_TailOffsets.size() - 1);
			// The stop is kept with the last run.
			const size_t endOffset = end == m_TailOffsets.size() - 1 ? m_Size : m_TailOffsets[end];
			std::vector<std::byte>& chunk = chunks.emplace_back(first.begin(), first.end());
			chunk.insert(chunk.end(), m_Data.get() + m_TailOffsets[begin], m_Data.get() + endOffset);
		}
		return chunks;
	}
}
