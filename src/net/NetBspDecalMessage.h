#pragma once

#include "net/NetMessage.h"

#include <array>
#include <cstdint>

namespace demomend
{
// svc_BspDecal: a decal placed on the world or on an entity. A coordinate
// equal to zero, and the entity fields when both are zero, are not sent.
class NetBspDecalMessage final : public NetMessage<NetBspDecalMessage, NetMessageType::SVC_BSPDECAL>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	std::ostream& Describe(std::ostream& os) const override;

	std::array<float, 3> m_Position{};
	uint32_t m_DecalTextureIndex = 0;
	uint32_t m_EntIndex = 0;
	uint32_t m_ModelIndex = 0;
	bool m_LowPriority = false;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
