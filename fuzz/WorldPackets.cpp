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
		// A few hundred packets after the signon are enough for the seeds.
		const BenchDemo demo = BenchDemo::Generate(BenchShape::RealShaped, 256 * 1024);
		m_Size = demo.m_Bytes.size();
		m_Data = CopyInput(demo.m_Bytes);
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
			std::shared_ptr<IDemoCommand> command = DemoCommandReader::ReadCommand(reader);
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

	void PreparedWorld::Run(std::span<const std::byte> commands)
	{
		const std::shared_ptr<WorldState> world = WorldState::Create();
		world->m_Budgets.SetLimitsFor(m_SignonBytes + commands.size());
		MessageVerifier verifier;
		world->m_Verifier = &verifier;
		JsonLinesExporter exporter(m_Discard, m_Header, ExportKinds::All());
		world->m_Events.AddListener(&exporter);
		{
			const DecodeBudgets::Scope budgets(world->m_Budgets.m_DecodedMemory, world->m_Budgets.m_StringTableMemory);
			RunGuarded([&] {
				for (const std::shared_ptr<IDemoCommand>& command : m_Signon)
					command->ApplyWorldState(*world);
				BitIOReader reader(CopyInput(commands), commands.size());
				BitIOWriter writer;
				std::shared_ptr<IDemoCommand> command;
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
	}

	std::vector<std::vector<std::byte>> PreparedWorld::TailChunks(size_t commands) const
	{
		std::vector<std::vector<std::byte>> chunks;
		for (size_t first = 0; first + 1 < m_TailOffsets.size(); first += commands)
		{
			const size_t last = std::min(first + commands, m_TailOffsets.size() - 1);
			// The stop is kept with the last run.
			const size_t end = last == m_TailOffsets.size() - 1 ? m_Size : m_TailOffsets[last];
			chunks.emplace_back(m_Data.get() + m_TailOffsets[first], m_Data.get() + end);
		}
		return chunks;
	}
}
