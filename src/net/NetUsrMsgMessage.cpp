/*
 * Carries a user message as an 8-bit type and a payload with an 11-bit length, leaving the payload
 * undecoded.
 */
#include "net/NetUsrMsgMessage.h"

namespace demomend
{
template<typename Self, typename IO>
void NetUsrMsgMessage::Fields(Self& self, IO& io)
{
	io.Bits(nullptr, self.m_Type, 8);
	io.Payload(self.m_Data, 11);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetUsrMsgMessage)

std::ostream& NetUsrMsgMessage::Describe(std::ostream& os) const
{
	return os << "svc_UserMessage: type " << m_Type << ", bytes " << BitPayload::SizeInBytes(m_Data);
}
} // namespace demomend
