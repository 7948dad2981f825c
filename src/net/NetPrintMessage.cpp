/*
 * Carries one string and, when applied, adds it to the world's print log and tells the listeners.
 */
#include "net/NetPrintMessage.h"

#include "world/WorldState.h"

namespace demomend
{
template<typename Self, typename IO>
void NetPrintMessage::Fields(Self& self, IO& io)
{
	io.String("NetPrintMessage::m_Message", self.m_Message);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetPrintMessage)

void NetPrintMessage::ApplyWorldState(WorldState& world)
{
	world.m_PrintLog << m_Message;
	// The view points into this message, so a listener that keeps the text must copy it.
	world.m_Events.Notify(&IWorldEventListener::OnPrint, std::string_view(m_Message));
}

std::ostream& NetPrintMessage::Describe(std::ostream& os) const
{
	return os << "svc_Print: \"" << m_Message << '"';
}
} // namespace demomend
