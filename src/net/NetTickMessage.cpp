/*
 * Carries the server tick and two frame times, which FrameTimeCodec turns from counts into seconds
 * and back. Applying stores all three before listeners hear of the tick.
 */
#include "net/NetTickMessage.h"

#include "world/WorldState.h"

#include <cmath>

namespace demomend
{
namespace
{
	// A frame time is sent as a 16-bit count of 1/100000 seconds.
	struct FrameTimeCodec
	{
		using Wire = unsigned int;
		static float Decode(Wire v) { return static_cast<float>(double(v) / 100000.0); }
		// Rounding matters: count 1500 decodes to a float just below 0.015, which truncation would
		// turn into 1499.
		static uint64_t Encode(float t) { return static_cast<uint64_t>(std::llround(double(t) * 100000.0)) & 0xFFFF; }
	};
}

template<typename Self, typename IO>
void NetTickMessage::Fields(Self& self, IO& io)
{
	io.Bits("m_Tick", self.m_Tick, 32);
	io.template Coded<FrameTimeCodec>("m_HostFrameTime", self.m_HostFrameTime, 16);
	io.template Coded<FrameTimeCodec>("m_HostFrameTimeStdDev", self.m_HostFrameTimeStdDev, 16);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetTickMessage)

void NetTickMessage::ApplyWorldState(WorldState& world)
{
	const int32_t oldTick = world.m_Tick;
	world.m_Tick = static_cast<int32_t>(m_Tick);
	world.m_HostFrameTime = m_HostFrameTime;
	world.m_HostFrameTimeStdDev = m_HostFrameTimeStdDev;
	// Subtracting as unsigned wraps without signed overflow, and the cast restores the sign: from
	// tick 100 to 90 gives -10.
	const int32_t delta = static_cast<int32_t>(m_Tick - static_cast<uint32_t>(oldTick));
	world.m_Events.Notify(&IWorldEventListener::OnServerTick, delta);
}

std::ostream& NetTickMessage::Describe(std::ostream& os) const
{
	return os << "net_Tick: tick " << m_Tick;
}
} // namespace demomend
