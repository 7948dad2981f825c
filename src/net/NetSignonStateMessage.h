#pragma once

#include "net/ConnectionState.h"
#include "net/NetMessage.h"

#include <cstdint>

namespace demomend
{
// net_SignonState: the connection's sign-on progress.
class NetSignonStateMessage final : public NetMessage<NetSignonStateMessage, NetMessageType::NET_SIGNONSTATE>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// Hands state and count to WorldState::SetSignonState.
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	ConnectionState m_State{};
	uint32_t m_Count = 0;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
