#include "pass/DemoPass.h"

#include "demo/DemoCommandReader.h"
#include "demo/DemoDataTablesCommand.h"
#include "demo/DemoPacketCommand.h"
#include "demo/DemoStringTablesCommand.h"
#include "demo/TimestampedDemoCommand.h"
#include "pass/RepairStaticBaselines.h"
#include "net/NetMessageFailure.h"
#include "world/IWorldEventListener.h"
#include "world/MessageVerifier.h"
#include "world/UserReporter.h"
#include "world/WorldState.h"

#include "bitio/MalformedDemo.h"
#include "bitio/ParseException.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace demomend
{
DemoPass::DemoPass(std::shared_ptr<std::byte[]> data, size_t size) : m_Data(std::move(data)), m_Size(size) {}

DemoPass::~DemoPass()
{
	// The world may outlive the pass.
	if (m_World && m_Verifier)
		m_World->m_Verifier = nullptr;
	// Listeners go before the world: they unregister themselves from it.
	m_Listeners.clear();
}

void DemoPass::EnableVerification()
{
	if (!m_Verifier)
		m_Verifier = std::make_unique<MessageVerifier>();
}

std::string DemoPass::GetUserReportFailure() const
{
	return m_UserReporter ? m_UserReporter->GetFailure() : std::string();
}

void DemoPass::InstallListener(std::unique_ptr<IWorldEventListener> listener)
{
	m_World->m_Events.AddListener(listener.get());
	m_Listeners.push_back(std::move(listener));
}

void DemoPass::Run()
{
	Begin();
	while (Step())
	{
	}
}

void DemoPass::Begin()
{
	try
	{
		BeginPass();
	}
	catch (MalformedDemo& e)
	{
		Locate(e);
		throw;
	}
}

bool DemoPass::Step()
{
	try
	{
		return StepCommand();
	}
	catch (MalformedDemo& e)
	{
		Locate(e);
		throw;
	}
}

void DemoPass::BeginPass()
{
	m_Position = Position();
	m_Cancelled = false;
	m_FirstSyncTick.reset();
	m_Command.reset();
	m_SparePacket.reset();
	m_Reader.emplace(m_Data, m_Size);
	BitIOReader& reader = *m_Reader;
	m_Header.ReadElement(reader);
	m_Position.m_Stage = Stage::Reading;
	m_Position.m_Offset = reader.GetPosition();

	m_World = WorldState::Create();
	m_World->m_Budgets.SetLimitsFor(m_Size);
	for (Budget PassBudgets::*budget : m_WithoutFixedPart)
		(m_World->m_Budgets.*budget).SetLimit(RateOf(budget).m_PerInputByte * m_Size);

	// The verifier sees every message before the listeners; then the
	// listeners owned by the pass, installed before anything is applied, and
	// those of the caller.
	m_World->m_Verifier = m_Verifier.get();
	m_UserReporter = nullptr;
	if (m_ReportUsers)
	{
		auto reporter = std::make_unique<UserReporter>(m_World);
		m_UserReporter = reporter.get();
		InstallListener(std::move(reporter));
	}
	for (IWorldEventListener* listener : m_ExtraListeners)
		m_World->m_Events.AddListener(listener);

	// The signon length is the output's own, known once its first
	// dem_synctick is written: 0 until then.
	m_InputHeader = m_Header;
	m_Header.SetSignonLength(0);
	if (!m_Reencode)
		return;

	// The output is about as large as the input: room for it and a little
	// more up front spares the writer its steps of growth.
	m_Writer.Reserve(m_Size + m_Size / 16 + 4096);
	m_Header.WriteElement(m_Writer);
	Budget& output = m_World->m_Budgets.m_OutputBytes;
	output.Charge((m_Writer.GetPosition() - m_Writer.StartPosition()).m_Bytes);
}

bool DemoPass::StepCommand()
{
	if (m_Position.m_Stage == Stage::Done)
		return false;
	BitIOReader& reader = *m_Reader;
	// The decoders charge what they hold to the budgets of this pass; the
	// decoded form of a command is released before the next one is read
	// (the objects of a packet are emptied then and read into again).
	const DecodeBudgets::Scope decodeBudgets(
		m_World->m_Budgets.m_DecodedMemory, m_World->m_Budgets.m_StringTableMemory);

	// Each command is read, repaired, applied and written, and released (or,
	// a packet, read into again) when the next one is read.
	m_World->m_Budgets.m_DecodedMemory.Reset();
	m_Position.m_Offset = reader.GetPosition();
	m_Position.m_OutputOffset = m_Writer.GetPosition();
	m_Position.m_Stage = Stage::Reading;
	NetMessageFailure::Current().m_Set = false;

	if (m_Cancel && m_Cancel->load(std::memory_order_relaxed))
	{
		m_Cancelled = true;
		m_Command.reset();
		m_Position.m_Stage = Stage::Done;
		return false;
	}
	if (m_Progress)
		m_Progress(m_Position.m_Offset.m_Bytes, m_Size);

	m_Command = DemoCommandReader::ReadCommand(reader, std::move(m_Command), &m_SparePacket);
	if (!m_Command)
	{
		m_BytesAfterStop = reader.RemainingBits() / 8;
		m_Position.m_Stage = Stage::Done;
		if (m_Reencode)
		{
			m_Writer.Write(DemoCommandType::dem_stop, 8);
			m_Writer.PadToByte();
			m_Header.SetSignonLength(SignonLengthBefore(m_Writer.GetPosition().m_Bytes));
			RewriteHeader();
		}
		if (m_Progress)
			m_Progress(m_Size, m_Size);
		return false;
	}
	TimestampedDemoCommand& command = *m_Command;
	const DemoCommandType type = command.GetType();
	if (m_Verifier)
		m_Verifier->SetCommand(m_Position.m_Index);

	// Static baseline repair of every snapshot, before it is applied and
	// written; once a baseline was added the demo is written out.
	if (m_Repair && type == DemoCommandType::dem_stringtables)
	{
		m_Position.m_Stage = Stage::Repairing;
		if (RepairStaticBaselines(*m_World, static_cast<DemoStringTablesCommand&>(command), &m_AddedBaselines))
			m_Repaired = true;
	}

	m_Position.m_Stage = Stage::Applying;
	command.ApplyWorldState(*m_World);

	if (m_Reencode)
	{
		m_Position.m_Stage = Stage::Writing;
		m_Writer.Write(type, 8);
		// A packet whose messages only this pass has seen goes out as its
		// recorded bits where they are the bits its messages would be encoded
		// to; a listener of messages could have changed them.
		if ((type == DemoCommandType::dem_packet || type == DemoCommandType::dem_signon) &&
			!m_World->m_Events.HasMessageListeners())
			static_cast<const DemoPacketCommand&>(command).WriteAsRecorded(m_Writer);
		// The data tables likewise, where no listener was handed the tables
		// and classes (which it could have changed).
		else if (type == DemoCommandType::dem_datatables && m_World->m_Events.m_Listeners.empty())
			static_cast<const DemoDataTablesCommand&>(command).WriteAsRecorded(m_Writer);
		else
			command.WriteElement(m_Writer);

		Budget& output = m_World->m_Budgets.m_OutputBytes;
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

	if (type == DemoCommandType::dem_synctick && !m_FirstSyncTick && m_Reencode)
		m_FirstSyncTick = m_Position.m_OutputOffset.m_Bytes;
	m_Position.m_LastTick = command.m_Tick;
	m_Position.m_Packets += type == DemoCommandType::dem_packet;
	++m_Position.m_Index;
	return true;
}

std::string DemoPass::DescribePosition() const
{
	const Position& at = m_Position;
	if (at.m_Stage == Stage::Header)
		return "while reading the header at byte 0";

	static constexpr const char* StageWords[] = { "", "reading", "repairing", "applying", "writing", "finishing" };
	std::string text = std::string("while ") + StageWords[static_cast<size_t>(at.m_Stage)];
	if (at.m_Stage == Stage::Done)
		return text + " the output after command " + std::to_string(at.m_Index);

	text += " command " + std::to_string(at.m_Index);

	const uint64_t offset = at.m_Offset.m_Bytes;
	bool packet = false;
	if (const std::optional<uint8_t> type = TypeInFile())
	{
		text += " (";
		if (*type <= static_cast<uint8_t>(DemoCommandType::dem_stringtables))
		{
			std::ostringstream name;
			name << static_cast<DemoCommandType>(*type);
			text += name.str();
		}
		else
			text += "type " + std::to_string(*type);
		if (const std::optional<uint32_t> tick = TickInFile())
			text += ", tick " + std::to_string(*tick);
		text += ")";
		packet = *type == static_cast<uint8_t>(DemoCommandType::dem_packet) ||
			*type == static_cast<uint8_t>(DemoCommandType::dem_signon);
	}

	text += " at byte " + std::to_string(offset);
	if (!at.m_Offset.IsByteAligned())
		text += " bit " + std::to_string(at.m_Offset.m_Bits);
	if (offset >= m_Size)
		text += ", the end of the file";

	const NetMessageFailure& message = NetMessageFailure::Current();
	if (packet && message.m_Set)
		text += ", " + message.Describe();
	return text;
}

uint32_t DemoPass::SignonLengthBefore(uint64_t end) const
{
	if (!m_FirstSyncTick || *m_FirstSyncTick >= end || *m_FirstSyncTick < DemoHeader::Size)
		return 0;
	return static_cast<uint32_t>(std::min<uint64_t>(*m_FirstSyncTick - DemoHeader::Size, UINT32_MAX));
}

void DemoPass::RewriteHeader()
{
	// The header's size is fixed: nothing after it moves.
	const BitPosition end = m_Writer.GetPosition();
	m_Writer.Seek(FromBits(0), Seek::Start);
	m_Header.WriteElement(m_Writer);
	m_Writer.Seek(end, Seek::Start);
}

std::optional<uint8_t> DemoPass::TypeInFile() const
{
	const BitPosition at = m_Position.m_Offset;
	if (m_Position.m_Stage == Stage::Header || !at.IsByteAligned() || at.m_Bytes >= m_Size)
		return std::nullopt;
	return static_cast<uint8_t>(m_Data[at.m_Bytes]);
}

std::optional<uint32_t> DemoPass::TickInFile() const
{
	// Every command but dem_stop begins with its tick, after the type byte.
	const std::optional<uint8_t> type = TypeInFile();
	const uint64_t offset = m_Position.m_Offset.m_Bytes;
	if (!type || *type == 0 || *type > static_cast<uint8_t>(DemoCommandType::dem_stringtables) || offset + 5 > m_Size)
		return std::nullopt;
	uint32_t tick = 0;
	for (int i = 3; i >= 0; --i)
		tick = (tick << 8) | static_cast<uint8_t>(m_Data[offset + 1 + i]);
	return tick;
}

void DemoPass::Locate(MalformedDemo& e) const
{
	MalformedDemo::Location& where = e.Where();
	if (where.m_ByteOffset)
		return; // located by a pass it went through before
	where.m_ByteOffset = m_Position.m_Offset.m_Bytes;
	if (m_Position.m_Stage == Stage::Header)
		return;
	where.m_Command = m_Position.m_Index;
	where.m_Tick = TickInFile();

	const NetMessageFailure& message = NetMessageFailure::Current();
	const std::optional<uint8_t> type = TypeInFile();
	const bool packet = type &&
		(*type == static_cast<uint8_t>(DemoCommandType::dem_packet) ||
			*type == static_cast<uint8_t>(DemoCommandType::dem_signon));
	if (m_Position.m_Stage != Stage::Done && packet && message.m_Set)
	{
		where.m_MessageKind = message.m_Type;
		where.m_MessageIndex = message.m_Index;
		if (message.m_Stage == NetMessageFailure::Stage::Decoding)
			where.m_BitOffset = message.m_BitInPacket;
	}
}

std::span<const std::byte> DemoPass::GetOutputBytes()
{
	if (!m_Reencode)
		throw std::logic_error("DemoPass::GetOutputBytes: the pass re-encodes nothing");
	m_Writer.Seek(FromBits(0), Seek::Start);
	const BitPosition size = m_Writer.Size();
	if (!size.IsByteAligned())
		throw std::logic_error("BitIOReader must be byte-aligned to call GetPtr()");
	return { m_Writer.GetPtr(), size.m_Bytes };
}
} // namespace demomend
