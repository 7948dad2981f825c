#pragma once

#include "net/NetMessage.h"

#include <cstdint>

namespace demomend
{
// net_Tick: the server tick and the host frame time statistics.
class NetTickMessage final : public NetMessage<NetTickMessage, NetMessageType::NET_TICK>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// Stores tick and frame times, then tells OnServerTick the tick difference.
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	uint32_t m_Tick = 0;
	float m_HostFrameTime = 0;       // 16 bits on the wire, in units of 10 microseconds
	float m_HostFrameTimeStdDev = 0; // likewise

	// Raw fields only, and the frame times round-trip: every 16-bit count comes back from its float.
	static constexpr bool WritesBackAsRead = true;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
