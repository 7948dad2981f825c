#include "world/NetGameEventMessage.h"

#include "console/Console.h"
#include "world/GameEvent.h"
#include "world/WorldState.h"

namespace demomend
{
template<typename Self, typename IO>
void NetGameEventMessage::Fields(Self& self, IO& io)
{
	io.Payload(self.m_Data, 11);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetGameEventMessage)

void NetGameEventMessage::ApplyWorldState(WorldState& world)
{
	if (world.m_GameEventDeclarations.empty())
	{
		cc::Out << "Discarding game event, game event declarations not loaded yet" << std::endl;
		return;
	}
	BitIOReader data = m_Data;
	data.Seek(BitPosition(), Seek::Start);
	const std::shared_ptr<GameEvent> event = GameEvent::Decode(data, world.m_GameEventDeclarations);
	world.m_Events.Notify(&IWorldEventListener::OnGameEvent, event);
}

std::ostream& NetGameEventMessage::Describe(std::ostream& os) const
{
	return os << "svc_GameEvent: bytes " << BitPayload::SizeInBytes(m_Data);
}
} // namespace demomend
