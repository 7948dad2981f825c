#pragma once

#include "bitio/BitIOReader.h"
#include "net/NetMessage.h"

#include <cstdint>

namespace demomend
{
// svc_TempEntities: short-lived effect entities, each a server class and a
// property delta. The records stay undecoded in m_Data until the message is
// applied, and are written back unchanged.
class NetTempEntitiesMessage final : public NetMessage<NetTempEntitiesMessage, NetMessageType::SVC_TEMPENTITIES>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	uint8_t m_NumEntries = 0;
	BitIOReader m_Data = BitPayload::Empty();

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
