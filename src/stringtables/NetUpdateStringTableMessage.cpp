/*
 * Carries a further block of entries to a table that already exists, named by its slot.
 * ReadElement only cuts the block out of the stream, and ApplyWorldState decodes it once the table
 * is at hand. When m_Update is set it takes precedence over m_Data and m_ChangedEntries, both in
 * writing and in applying.
 */
#include "stringtables/NetUpdateStringTableMessage.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitIOWriter.h"
#include "bitio/ParseException.h"
#include "net/BitPayload.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <stdexcept>

namespace demomend
{
namespace
{
	// Width of the block's length prefix, shared by reading and writing.
	constexpr uint8_t LengthBits = 20;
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

	m_Data = BitPayload::Read(reader, LengthBits);
}

void NetUpdateStringTableMessage::WriteElement(BitIOWriter& writer) const
{
	writer.WriteUBits(m_TableId, 5);

	// A single entry takes the short form; every other count (0 included)
	// is written out, so that it reads back as itself.
	const uint64_t count = m_Update ? m_Update->m_EntryList.size() : m_ChangedEntries;
	if (count > 0xFFFF)
		throw MalformedDemo("svc_UpdateStringTable cannot carry " + std::to_string(count) + " entries");
	writer.WriteUBits(count != 1, 1);
	if (count != 1)
		writer.WriteUBits(count, 16);

	if (m_Update)
	{
		BitIOWriter block;
		m_Update->WriteElement(block);
		BitPayload::Write(writer, block, LengthBits);
	}
	else
		BitPayload::Write(writer, m_Data, LengthBits);
}

void NetUpdateStringTableMessage::ApplyWorldState(WorldState& world)
{
	// The slot is compared with the count first, so a slot beyond the created tables is not looked
	// up but ends in the exception below.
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
		// A copy is decoded, so m_Data keeps its position and the message can be written or
		// applied again.
		BitIOReader block = m_Data;
		update.ReadElement(block);
		update.ApplyTo(*table);
	}
	world.m_Events.NotifyWithoutWorld(&IWorldEventListener::OnStringTableUpdated, table);
}

std::ostream& NetUpdateStringTableMessage::Describe(std::ostream& os) const
{
	// The table id is widened to print as a number. The count and size shown are those of the
	// stored fields, even when m_Update is set.
	return os << "svc_UpdateStringTable: table " << unsigned(m_TableId) << ", changed " << m_ChangedEntries
			  << ", bytes " << BitPayload::SizeInBytes(m_Data);
}
} // namespace demomend
