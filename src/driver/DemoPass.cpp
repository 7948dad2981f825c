#include "driver/DemoPass.h"

#include "common/PrintFlags.h"
#include "datatables/PropertyFlattener.h"
#include "demo/DemoCommandReader.h"
#include "demo/DemoStringTablesCommand.h"
#include "driver/RepairStaticBaselines.h"
#include "world/IWorldEventListener.h"
#include "world/UserReporter.h"
#include "world/WorldState.h"

#include "bitio/ParseException.h"

#include <string>

namespace
{
	// Re-encoding reproduces the input but for what the repair adds to every
	// snapshot: 100 blank entries (a snapshot of one empty table already
	// grows about fivefold) and a baseline for each class it lacks. A demo of
	// many small snapshots and many server classes would make those grow with
	// their product, so the output may grow to this many times the input's
	// size plus this many bytes.
	constexpr uint64_t MaxGrowthFactor = 8;
	constexpr uint64_t MaxGrowthBytes = uint64_t(1) << 20;

	// The property values of the entities alive may take this many bytes per
	// byte of input, plus this many: far more than the entities of a game
	// need, far less than 2048 entities of a crafted class of thousands of
	// properties would ask for.
	constexpr uint64_t EntityMemoryPerInputByte = 64;
	constexpr uint64_t MinEntityMemory = uint64_t(256) << 20;
	// Properties made, reset or decoded from baselines over the pass.
	constexpr uint64_t EntityWorkPerInputByte = 64;
	constexpr uint64_t MinEntityWork = uint64_t(1) << 26;
	// Flattening work of all data tables commands together: any one command
	// may take the whole of the fixed part.
	constexpr uint64_t DataTablesWorkPerInputByte = 256;
	constexpr uint64_t MinDataTablesWork = PropertyFlattener::DefaultWorkLimit;
	// Static baseline table entries the lookups may visit: far more than a
	// real demo needs, which walks its table again only after it changed.
	constexpr uint64_t BaselineVisitsPerInputByte = 16;
	constexpr uint64_t MinBaselineVisits = uint64_t(1) << 24;
	// Player records the user report may read over all updates of its table
	// (a record takes 127 bytes of the file; a real demo reads each a few
	// dozen times).
	constexpr uint64_t UserRecordsPerInputByte = 1;
	constexpr uint64_t MinUserRecords = uint64_t(1) << 20;
}

DemoPass::DemoPass(std::shared_ptr<std::byte[]> data, size_t size) : m_Data(std::move(data)), m_Size(size) {}

DemoPass::~DemoPass()
{
	// Listeners go before the world: they unregister themselves from it.
	m_Listeners.clear();
}

void DemoPass::InstallListener(std::unique_ptr<IWorldEventListener> listener)
{
	m_World->m_Events.AddListener(listener.get());
	m_Listeners.push_back(std::move(listener));
}

void DemoPass::Run()
{
	BitIOReader reader(m_Data, m_Size);
	m_Header.ReadElement(reader);

	m_World = WorldState::Create();
	m_World->m_EntityMemoryBudget = EntityMemoryPerInputByte * m_Size + MinEntityMemory;
	m_World->m_EntityWorkBudget = EntityWorkPerInputByte * m_Size + MinEntityWork;
	m_World->m_DataTablesWorkBudget = DataTablesWorkPerInputByte * m_Size + MinDataTablesWork;
	m_World->m_StaticBaselineIndex.m_WorkBudget = BaselineVisitsPerInputByte * m_Size + MinBaselineVisits;

	// Listeners owned by the pass, installed before anything is applied;
	// then those of the caller.
	if (g_PrintUsers)
		InstallListener(std::make_unique<UserReporter>(m_World, UserRecordsPerInputByte * m_Size + MinUserRecords));
	for (IWorldEventListener* listener : m_ExtraListeners)
		m_World->m_Events.AddListener(listener);

	// The output is about as large as the input: room for it and a little
	// more up front spares the writer its steps of growth.
	m_Writer.Reserve(m_Size + m_Size / 16 + 4096);

	m_Header.m_Value5 = 0;
	m_Header.WriteElement(m_Writer);

	// Each command is read, repaired, applied and written, and released before
	// the next one is read.
	for (;;)
	{
		const std::shared_ptr<IDemoCommand> command = DemoCommandReader::ReadCommand(reader);
		if (!command)
			break;

		// Static baseline repair of every snapshot, before it is applied and
		// written; once a baseline was added the demo is written out.
		if (command->GetType() == DemoCommandType::dem_stringtables &&
			RepairStaticBaselines(*m_World, static_cast<DemoStringTablesCommand&>(*command)))
			m_Repaired = true;

		command->ApplyWorldState(*m_World);

		m_Writer.Write(command->GetType(), 8);
		command->WriteElement(m_Writer);

		const uint64_t written = (m_Writer.GetPosition() - m_Writer.StartPosition()).m_Bytes;
		if (written > MaxGrowthFactor * m_Size + MaxGrowthBytes)
		{
			throw ParseException("The re-encoded demo has grown to " + std::to_string(written) + " bytes from " +
				std::to_string(m_Size) + ", more than " + std::to_string(MaxGrowthFactor) +
				" times its size plus 1 MB: its dem_stringtables snapshots repeat the repair of too many server "
				"classes");
		}
	}

	m_Writer.Write(DemoCommandType::dem_stop, 8);
	m_Writer.PadToByte();
}

std::span<const std::byte> DemoPass::GetOutputBytes()
{
	m_Writer.Seek(FromBits(0), Seek::Start);
	const BitPosition size = m_Writer.Size();
	if (!size.IsByteAligned())
		throw std::logic_error("BitIOReader must be byte-aligned to call GetPtr()");
	return { m_Writer.GetPtr(), size.m_Bytes };
}
