#include "net/NetBspDecalMessage.h"

void NetBspDecalMessage::ReadElement(BitIOReader& reader)
{
	unsigned char present;
	reader.Read(present, 3);
	for (unsigned i = 0; i < 3; ++i)
		m_Position[i] = (present >> i) & 1 ? reader.ReadBitCoord() : 0.0f;

	reader.Read("m_DecalTextureIndex", m_DecalTextureIndex, 9);
	unsigned char hasEntity;
	reader.Read(hasEntity, 1);
	if (hasEntity)
	{
		reader.Read("m_EntIndex", m_EntIndex, 11);
		reader.Read("m_ModelIndex", m_ModelIndex, 13);
	}
	else
		m_EntIndex = 0;
	m_LowPriority = reader.ReadBool("m_LowPriority");
}

void NetBspDecalMessage::WriteElement(BitIOWriter& writer) const
{
	unsigned present = 0;
	for (unsigned i = 0; i < 3; ++i)
	{
		if (m_Position[i] != 0.0f) // a NaN counts as present
			present |= 1u << i;
	}
	writer.WriteUBits(present, 3);
	for (unsigned i = 0; i < 3; ++i)
	{
		if ((present >> i) & 1)
			writer.WriteBitCoord(m_Position[i]);
	}

	writer.WriteUBits(m_DecalTextureIndex, 9);
	// The entity fields go out whenever they hold anything, so a decal on
	// entity 0 with a model keeps its model index.
	const bool hasEntity = m_EntIndex != 0 || m_ModelIndex != 0;
	writer.WriteUBits(hasEntity, 1);
	if (hasEntity)
	{
		writer.WriteUBits(m_EntIndex, 11);
		writer.WriteUBits(m_ModelIndex, 13);
	}
	writer.WriteUBits(m_LowPriority, 1);
}

std::ostream& NetBspDecalMessage::Describe(std::ostream& os) const
{
	return os << "svc_BspDecal: tex " << m_DecalTextureIndex << ", ent " << m_EntIndex << ", mod " << m_ModelIndex
			  << " lowpriority " << (m_LowPriority ? 1 : 0);
}
