#include "world/NetTempEntitiesMessage.h"

#include "bitio/BitIOWriter.h"
#include "bitio/ParseException.h"
#include "datatables/ServerClass.h"
#include "world/TempEntity.h"
#include "world/WorldState.h"

#include <stdexcept>
#include <string>

void NetTempEntitiesMessage::ReadElement(BitIOReader& reader)
{
	reader.Read(m_NumEntries, 8);
	const BitPosition size = FromBits(reader.ReadVarInt32());
	const BitPosition from = reader.GetPosition();
	m_Data = reader.SubReader(from, from + size);
	reader.Seek(size, Seek::Cur);
}

void NetTempEntitiesMessage::WriteElement(BitIOWriter& writer) const
{
	writer.Write(m_NumEntries, 8);
	const uint64_t size = (m_Data.EndPosition() - m_Data.StartPosition()).ToBits();
	if (size > UINT32_MAX)
		throw std::length_error("svc_TempEntities: too many bits of entity data for the length field");
	writer.WriteVarInt32(static_cast<uint32_t>(size));
	BitIOReader from = m_Data;
	from.Seek(BitPosition(), Seek::Start);
	writer.WriteFrom(from, from.EndPosition() - from.GetPosition());
}

std::ostream& NetTempEntitiesMessage::Describe(std::ostream& os) const
{
	const uint64_t bits = (m_Data.EndPosition() - m_Data.StartPosition()).ToBits();
	return os << "svc_TempEntities: number " << unsigned(m_NumEntries) << ", bytes " << (bits + 7) / 8;
}

void NetTempEntitiesMessage::ApplyWorldState(WorldState& world)
{
	BitIOReader r = m_Data;
	r.Seek(BitPosition(), Seek::Start);
	const uint8_t classBits = world.GetServerClassBits();
	const auto& classes = world.m_ServerClasses;

	// A record with a class begins a new temp entity; the records after it
	// without one add their deltas to it. Listeners hear of each temp entity
	// once its run of records is complete.
	std::shared_ptr<TempEntity> current;
	for (unsigned record = 0; record < m_NumEntries; ++record)
	{
		if (r.ReadBool("TempEnt delay?"))
			(void)r.Read<unsigned char>("TempEnt delay centiseconds", 8);

		if (r.ReadUBits(1, BitIOTypeName<unsigned char>::Name))
		{
			const uint64_t value = r.ReadUBits(classBits);
			if (value == 0 || value > classes.size())
				throw ParseException("Temp entity server class value " + std::to_string(value) +
					" names no server class (" + std::to_string(classes.size()) + " classes, counted from 1)");
			if (current)
				world.m_Events.NotifyDirect(&IWorldEventListener::OnTempEntity, current);
			const std::shared_ptr<ServerClass>& serverClass = classes[value - 1];
			current = std::make_shared<TempEntity>(world.weak_from_this(), serverClass,
				serverClass ? serverClass->m_DataTable : nullptr);
		}
		else if (!current)
			throw ParseException("Temp entity record " + std::to_string(record) +
				" continues a temp entity, but none has begun");

		current->ReadDelta(r, world.m_Tick);
	}
	if (current)
		world.m_Events.NotifyDirect(&IWorldEventListener::OnTempEntity, current);
}
