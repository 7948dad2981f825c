/*
 * Carries an entity number in 11 bits, so 0 to 2047, and lets listeners rule on it before the
 * world takes it.
 */
#include "net/NetSetViewMessage.h"

#include "world/WorldState.h"

namespace demomend
{
template<typename Self, typename IO>
void NetSetViewMessage::Fields(Self& self, IO& io)
{
	io.Bits(nullptr, self.m_ViewEntity, 11);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetSetViewMessage)

void NetSetViewMessage::ApplyWorldState(WorldState& world)
{
	bool apply = true;
	// A local copy goes to the query and then to the world, leaving the message's own field as
	// read.
	uint32_t entity = m_ViewEntity;
	world.m_Events.Query(&IWorldEventListener::OnViewEntityChanging, apply, entity);
	if (!apply)
		return;
	world.m_ViewEntity = entity;
	world.m_Events.Notify(&IWorldEventListener::OnViewEntityChanged);
}

std::ostream& NetSetViewMessage::Describe(std::ostream& os) const
{
	return os << "svc_SetView: view entity " << m_ViewEntity;
}
} // namespace demomend
