/*
 * Carries an entity index, a class id and an uninterpreted run of bits, in that wire order for
 * both reading and writing.
 */
#include "net/NetEntityMessage.h"

namespace demomend
{
template<typename Self, typename IO>
void NetEntityMessage::Fields(Self& self, IO& io)
{
	io.Bits(nullptr, self.m_EntityIndex, 11);
	io.Bits(nullptr, self.m_ClassID, 9);
	// The length field has 11 bits, hence the limit of 2^11 - 1 = 2047 bits.
	io.Payload(self.m_Data, 11);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetEntityMessage)

std::ostream& NetEntityMessage::Describe(std::ostream& os) const
{
	return os << "svc_EntityMessage: entity " << m_EntityIndex << ", class " << m_ClassID << ", bytes "
			  << BitPayload::SizeInBytes(m_Data);
}
} // namespace demomend
