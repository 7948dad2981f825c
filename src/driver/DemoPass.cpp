#include "driver/DemoPass.h"

#include "common/PrintFlags.h"
#include "demo/DemoCommandReader.h"
#include "demo/DemoStringTablesCommand.h"
#include "driver/RepairStaticBaselines.h"
#include "world/IWorldEventListener.h"
#include "world/UserReporter.h"
#include "world/WorldState.h"

#include "bitio/ParseException.h"

#include <string>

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
	m_World->m_Budgets.SetLimitsFor(m_Size);

	// Listeners owned by the pass, installed before anything is applied;
	// then those of the caller.
	if (g_PrintUsers)
		InstallListener(std::make_unique<UserReporter>(m_World));
	for (IWorldEventListener* listener : m_ExtraListeners)
		m_World->m_Events.AddListener(listener);

	// The output is about as large as the input: room for it and a little
	// more up front spares the writer its steps of growth.
	m_Writer.Reserve(m_Size + m_Size / 16 + 4096);

	m_Header.m_Value5 = 0;
	m_Header.WriteElement(m_Writer);

	// Each command is read, repaired, applied and written, and released before
	// the next one is read.
	Budget& output = m_World->m_Budgets.m_OutputBytes;
	output.Charge((m_Writer.GetPosition() - m_Writer.StartPosition()).m_Bytes);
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
		output.Charge(written - output.Spent(), [&] {
			constexpr PassBudgetRate rate = RateOf(&PassBudgets::m_OutputBytes);
			static_assert(rate.m_Fixed == uint64_t(1) << 20, "the message says 1 MB");
			return "The re-encoded demo has grown to " + std::to_string(written) + " bytes from " +
				std::to_string(m_Size) + ", more than " + std::to_string(rate.m_PerInputByte) +
				" times its size plus 1 MB: its dem_stringtables snapshots repeat the repair of too many server "
				"classes";
		});
	}

	m_Writer.Write(DemoCommandType::dem_stop, 8);
	m_Writer.PadToByte();
}

std::span<const std::byte> DemoPass::GetOutputBytes()
{
	m_Writer.Seek(FromBits(0), Seek::Start);
	const BitPosition size = m_Writer.EndPosition() - m_Writer.StartPosition();
	if (!size.IsByteAligned())
		throw std::logic_error("BitIOReader must be byte-aligned to call GetPtr()");
	return { m_Writer.GetPtr(), size.m_Bytes };
}
