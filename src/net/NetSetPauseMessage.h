#pragma once

#include "net/NetMessage.h"

namespace demomend
{
// svc_SetPause: the pause flag.
class NetSetPauseMessage final : public NetMessage<NetSetPauseMessage, NetMessageType::SVC_SETPAUSE>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// Sets the world's pause flag.
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	bool m_Paused = false;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
