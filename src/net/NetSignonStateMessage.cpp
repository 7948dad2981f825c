/*
 * Carries a sign-on state in 8 bits and a count in 32, then passes both to the world together as
 * one SignonState instead of setting fields directly.
 */
#include "net/NetSignonStateMessage.h"

#include "world/WorldState.h"

namespace demomend
{
template<typename Self, typename IO>
void NetSignonStateMessage::Fields(Self& self, IO& io)
{
	io.Bits(nullptr, self.m_State, 8);
	io.Bits(nullptr, self.m_Count, 32);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetSignonStateMessage)

void NetSignonStateMessage::ApplyWorldState(WorldState& world)
{
	world.SetSignonState(SignonState{ m_State, m_Count });
}

std::ostream& NetSignonStateMessage::Describe(std::ostream& os) const
{
	return os << "net_SignonState: state " << m_State << ", count " << m_Count;
}
} // namespace demomend
