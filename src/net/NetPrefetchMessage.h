#pragma once

#include "net/NetMessage.h"

#include <cstdint>

namespace demomend
{
// svc_Prefetch: a sound to load ahead of use.
class NetPrefetchMessage final : public NetMessage<NetPrefetchMessage, NetMessageType::SVC_PREFETCH>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	std::ostream& Describe(std::ostream& os) const override;

	uint8_t m_Type = 0; // not on the wire; always 0 after reading
	uint32_t m_SoundIndex = 0;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
