#pragma once

#include "net/NetMessage.h"

#include <cstdint>

namespace demomend
{
// svc_Sounds: sound data kept as an opaque payload.
class NetSoundMessage final : public NetMessage<NetSoundMessage, NetMessageType::SVC_SOUND>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	std::ostream& Describe(std::ostream& os) const override;

	// A reliable message holds one sound and no count; its payload length is
	// 8 bits wide instead of 16.
	bool m_Reliable = false;
	uint32_t m_NumSounds = 0;
	BitIOReader m_Data = BitPayload::Empty();

	// Raw fields and payloads only: written back, they are the bits read.
	static constexpr bool WritesBackAsRead = true;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
