#include "world/NetTempEntitiesMessage.h"

#include "bitio/BitIOWriter.h"
#include "bitio/NotImplementedException.h"

#include <stdexcept>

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

void NetTempEntitiesMessage::ApplyWorldState(WorldState&)
{
	throw NotImplementedException("svc_TempEntities apply");
}
