/*
 * Transfers a 14-bit sound index; the type is not on the wire and is only set when reading.
 */
#include "net/NetPrefetchMessage.h"

namespace demomend
{
template<typename Self, typename IO>
void NetPrefetchMessage::Fields(Self& self, IO& io)
{
	// When writing, Self is const and this assignment would not compile, so it has to be discarded
	// at compile time.
	if constexpr (IO::Reading)
		self.m_Type = 0;
	io.Bits("m_SoundIndex", self.m_SoundIndex, 14);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetPrefetchMessage)

std::ostream& NetPrefetchMessage::Describe(std::ostream& os) const
{
	return os << "svc_Prefetch: type" << static_cast<int>(m_Type) << " index " << m_SoundIndex;
}
} // namespace demomend
