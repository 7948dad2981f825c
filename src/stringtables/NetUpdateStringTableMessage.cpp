#include "stringtables/NetUpdateStringTableMessage.h"

#include "bitio/BitIOWriter.h"
#include "bitio/ParseException.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <stdexcept>

namespace
{
	constexpr unsigned LengthBits = 20;
}

void NetUpdateStringTableMessage::ReadElement(BitIOReader& reader)
{
	reader.Read(m_TableId, 5);
	unsigned char several;
	reader.Read(several, 1);
	if (several)
		reader.Read(m_ChangedEntries, 16);
	else
		m_ChangedEntries = 1;

	uint32_t dataBits;
	reader.Read(dataBits, LengthBits);
	const BitPosition start = reader.GetPosition();
	m_Data = reader.SubReader(start, start + FromBits(dataBits));
	reader.Seek(FromBits(dataBits), ::Seek::Cur);
}

void NetUpdateStringTableMessage::WriteElement(BitIOWriter& writer) const
{
	writer.WriteUBits(m_TableId, 5);

	// A single entry takes the short form; every other count (0 included)
	// is written out, so that it reads back as itself.
	const uint64_t count = m_Update ? m_Update->m_EntryList.size() : m_ChangedEntries;
	if (count > 0xFFFF)
		throw std::length_error("svc_UpdateStringTable cannot carry " + std::to_string(count) + " entries");
	writer.WriteUBits(count != 1, 1);
	if (count != 1)
		writer.WriteUBits(count, 16);

	if (m_Update)
	{
		BitIOWriter block;
		m_Update->WriteElement(block);
		const BitPosition size = block.EndPosition() - block.StartPosition();
		if (size.ToBits() >= (uint64_t(1) << LengthBits))
			throw std::length_error("svc_UpdateStringTable block too large for its length field");
		writer.WriteUBits(size.ToBits(), LengthBits);
		block.Seek(BitPosition(), ::Seek::Start);
		writer.WriteFrom(block, size);
		return;
	}

	BitIOReader data = m_Data;
	const BitPosition size = data.EndPosition() - data.StartPosition();
	writer.WriteUBits(size.ToBits(), LengthBits);
	data.Seek(BitPosition(), ::Seek::Start);
	writer.WriteFrom(data, size);
}

void NetUpdateStringTableMessage::ApplyWorldState(WorldState& world)
{
	const std::shared_ptr<StringTable> table =
		m_TableId < world.m_StringTableCount ? world.m_StringTables[m_TableId] : nullptr;
	if (!table)
	{
		throw ParseException("svc_UpdateStringTable for empty string table slot " + std::to_string(m_TableId) +
			" (" + std::to_string(world.m_StringTableCount) + " tables created)");
	}

	if (m_Update)
		m_Update->ApplyTo(*table);
	else
	{
		StringTableUpdate update(*table, m_ChangedEntries);
		BitIOReader block = m_Data;
		update.ReadElement(block);
		update.ApplyTo(*table);
	}
	world.m_Events.NotifyDirect(&IWorldEventListener::OnStringTableUpdated, table);
}

std::ostream& NetUpdateStringTableMessage::Describe(std::ostream& os) const
{
	return os << "svc_UpdateStringTable: table " << unsigned(m_TableId) << ", changed " << m_ChangedEntries
			  << ", bytes " << (m_Data.EndPosition() - m_Data.StartPosition()).BytesCeil();
}
