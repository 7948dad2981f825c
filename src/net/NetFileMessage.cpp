/*
 * Moves a transfer id, a file name and a one-bit status to and from the wire in that order;
 * Describe leaves the id out.
 */
#include "net/NetFileMessage.h"

namespace demomend
{
template<typename Self, typename IO>
void NetFileMessage::Fields(Self& self, IO& io)
{
	io.Bits(nullptr, self.m_TransferID, 32);
	io.String(nullptr, self.m_FileName);
	io.Bits(nullptr, self.m_Status, 1);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetFileMessage)

std::ostream& NetFileMessage::Describe(std::ostream& os) const
{
	return os << "net_File: " << m_FileName << ' ' << m_Status;
}
} // namespace demomend
