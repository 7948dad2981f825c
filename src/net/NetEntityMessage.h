#pragma once

#include "net/NetMessage.h"

#include <cstdint>

namespace demomend
{
// svc_EntityMessage: a message to one entity of a server class, kept as an
// opaque payload.
class NetEntityMessage final : public NetMessage<NetEntityMessage, NetMessageType::SVC_ENTITYMESSAGE>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	std::ostream& Describe(std::ostream& os) const override;

	uint32_t m_EntityIndex = 0;
	uint32_t m_ClassID = 0;
	BitIOReader m_Data = BitPayload::Empty(); // at most 2047 bits

	// Raw fields and payloads only: written back, they are the bits read.
	static constexpr bool WritesBackAsRead = true;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
