#pragma once

#include "net/NetMessage.h"

#include <memory>

namespace demomend
{
class GameEvent;

// svc_GameEvent: one event, kept as an undecoded payload until applied.
class NetGameEventMessage final : public NetMessage<NetGameEventMessage, NetMessageType::SVC_GAMEEVENT>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// Decodes the event against the world's declarations and tells
	// OnGameEvent; before any declarations it prints a warning instead.
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;
	// Empties the message for the next read, keeping the event it decoded
	// into for the next decode.
	bool Reset() override;

	BitIOReader m_Data = BitPayload::Empty(); // at most 2047 bits

private:
	// The event decoded last, used again while no listener holds it.
	std::shared_ptr<GameEvent> m_Event;

public:

	// Raw fields and payloads only: written back, they are the bits read.
	static constexpr bool WritesBackAsRead = true;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
