/*
 * Carries sounds without decoding them; the reliable flag comes first because it decides which
 * fields follow.
 */
#include "net/NetSoundMessage.h"

namespace demomend
{
template<typename Self, typename IO>
void NetSoundMessage::Fields(Self& self, IO& io)
{
	io.Bool(nullptr, self.m_Reliable);
	if (self.m_Reliable)
	{
		// No count is on the wire here, so reading fills in 1; writing has nothing to send.
		if constexpr (IO::Reading)
			self.m_NumSounds = 1;
		io.Payload(self.m_Data, 8);
	}
	else
	{
		io.Bits(nullptr, self.m_NumSounds, 8);
		io.Payload(self.m_Data, 16);
	}
}

DEMOMEND_NET_MESSAGE_FIELDS(NetSoundMessage)

std::ostream& NetSoundMessage::Describe(std::ostream& os) const
{
	os << "svc_Sounds: number " << m_NumSounds;
	if (m_Reliable)
		os << ", reliable";
	return os << ", bytes " << BitPayload::SizeInBytes(m_Data);
}
} // namespace demomend
