/*
 * Keeps a game event's payload undecoded while the message is read or written, and decodes it when
 * applied to a world: the keys are charged to a budget first, then an event object kept between
 * calls is filled and handed to the listeners.
 */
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
	// Each key costs a decode and a value, however few bits it takes.
	const uint64_t id = data.RemainingBits() >= 9 ? data.ReadUBits(9) : 0;
	// The id was read only to find the key count; decoding begins again at the first bit.
	data.Seek(BitPosition(), Seek::Start);
	if (id < world.m_GameEventDeclarations.size())
		world.m_Budgets.m_GameEventKeys.Charge(world.m_GameEventDeclarations[id].m_Keys.size());
	// Above one, a listener still holds the last event, which must not change under it.
	if (!m_Event || m_Event.use_count() != 1)
		m_Event = std::make_shared<GameEvent>();
	GameEvent::DecodeInto(*m_Event, data, world.m_GameEventDeclarations);
	world.m_Events.Notify(&IWorldEventListener::OnGameEvent, static_cast<const std::shared_ptr<GameEvent>&>(m_Event));
}

bool NetGameEventMessage::Reset()
{
	m_Data = BitPayload::Empty();
	return true;
}

std::ostream& NetGameEventMessage::Describe(std::ostream& os) const
{
	return os << "svc_GameEvent: bytes " << BitPayload::SizeInBytes(m_Data);
}
} // namespace demomend
