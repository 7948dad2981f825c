/*
 * Carries voice data undecoded, behind a client number and two fields kept as read.
 */
#include "net/NetVoiceDataMessage.h"

namespace demomend
{
template<typename Self, typename IO>
void NetVoiceDataMessage::Fields(Self& self, IO& io)
{
	io.Bits(nullptr, self.m_Client, 8);
	io.Bits(nullptr, self.m_Unknown7, 7);
	io.Bool(nullptr, self.m_UnknownBit);
	io.Payload(self.m_Data, 16);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetVoiceDataMessage)

std::ostream& NetVoiceDataMessage::Describe(std::ostream& os) const
{
	// The cast makes the stream print a number; a uint8_t would come out as a character.
	return os << "svc_VoiceData: client " << static_cast<int>(m_Client) << ", bytes "
			  << BitPayload::SizeInBytes(m_Data);
}
} // namespace demomend
