/*
 * Carries the pause flag as one Bool field and copies it into the world, overwriting the old value
 * without notifying listeners from here.
 */
#include "net/NetSetPauseMessage.h"

#include "world/WorldState.h"

namespace demomend
{
template<typename Self, typename IO>
void NetSetPauseMessage::Fields(Self& self, IO& io)
{
	io.Bool("is paused?", self.m_Paused);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetSetPauseMessage)

void NetSetPauseMessage::ApplyWorldState(WorldState& world)
{
	world.m_Paused = m_Paused;
}

std::ostream& NetSetPauseMessage::Describe(std::ostream& os) const
{
	return os << "svc_SetPause: " << (m_Paused ? "paused" : "unpaused");
}
} // namespace demomend
