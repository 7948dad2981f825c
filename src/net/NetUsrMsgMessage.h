#pragma once

#include "net/NetMessage.h"
#include "net/UserMessageType.h"

namespace demomend
{
// svc_UserMessage: a numbered user message kept as an opaque payload.
class NetUsrMsgMessage final : public NetMessage<NetUsrMsgMessage, NetMessageType::SVC_USERMESSAGE>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	std::ostream& Describe(std::ostream& os) const override;

	UserMessageType m_Type{};
	BitIOReader m_Data = BitPayload::Empty(); // at most 2047 bits

	// Raw fields and payloads only: written back, they are the bits read.
	static constexpr bool WritesBackAsRead = true;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
