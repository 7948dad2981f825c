#include "net/NetBspDecalMessage.h"

namespace demomend
{
template<typename Self, typename IO>
void NetBspDecalMessage::Fields(Self& self, IO& io)
{
	// One presence bit per coordinate; a NaN counts as present.
	unsigned char present = 0;
	if constexpr (!IO::Reading)
	{
		for (unsigned i = 0; i < 3; ++i)
			present |= static_cast<unsigned char>((self.m_Position[i] != 0.0f) << i);
	}
	io.Bits(nullptr, present, 3);
	for (unsigned i = 0; i < 3; ++i)
	{
		if ((present >> i) & 1)
			io.Coord(self.m_Position[i]);
		else if constexpr (IO::Reading)
			self.m_Position[i] = 0.0f;
	}

	io.Bits("m_DecalTextureIndex", self.m_DecalTextureIndex, 9);
	// The entity fields go out whenever they hold anything, so a decal on
	// entity 0 with a model keeps its model index. Read without them, the
	// entity index is 0 and the model index stays as it was.
	unsigned char hasEntity = self.m_EntIndex != 0 || self.m_ModelIndex != 0;
	io.Bits(nullptr, hasEntity, 1);
	if (hasEntity)
	{
		io.Bits("m_EntIndex", self.m_EntIndex, 11);
		io.Bits("m_ModelIndex", self.m_ModelIndex, 13);
	}
	else if constexpr (IO::Reading)
		self.m_EntIndex = 0;
	io.Bool("m_LowPriority", self.m_LowPriority);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetBspDecalMessage)

std::ostream& NetBspDecalMessage::Describe(std::ostream& os) const
{
	return os << "svc_BspDecal: tex " << m_DecalTextureIndex << ", ent " << m_EntIndex << ", mod " << m_ModelIndex
			  << " lowpriority " << (m_LowPriority ? 1 : 0);
}
} // namespace demomend
