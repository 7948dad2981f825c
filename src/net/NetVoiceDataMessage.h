#pragma once

#include "net/NetMessage.h"

#include <cstdint>

namespace demomend
{
// svc_VoiceData: a client's voice data kept as an opaque payload.
class NetVoiceDataMessage final : public NetMessage<NetVoiceDataMessage, NetMessageType::SVC_VOICEDATA>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	std::ostream& Describe(std::ostream& os) const override;

	uint8_t m_Client = 0;
	uint8_t m_Unknown7 = 0;    // carried as read
	bool m_UnknownBit = false; // carried as read
	BitIOReader m_Data = BitPayload::Empty();

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
