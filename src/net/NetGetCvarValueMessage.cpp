/*
 * Transfers a 32-bit cookie followed by a variable name of limited length; Describe prints them
 * the other way round.
 */
#include "net/NetGetCvarValueMessage.h"

namespace demomend
{
template<typename Self, typename IO>
void NetGetCvarValueMessage::Fields(Self& self, IO& io)
{
	io.Bits(nullptr, self.m_Cookie, 32);
	// The limit is part of the wire format, so changing it would move the end of a long name.
	io.String(nullptr, self.m_CvarName, MaxNameChars);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetGetCvarValueMessage)

std::ostream& NetGetCvarValueMessage::Describe(std::ostream& os) const
{
	return os << "svc_GetCvarValue: cvar: " << m_CvarName << ", cookie: " << m_Cookie;
}
} // namespace demomend
