/*
 * Carries the 32-bit tick that opens a command's body between the stream and the world, where it
 * becomes a step from the tick before.
 */
#include "demo/TimestampedDemoCommand.h"

#include "bitio/BitIOWriter.h"
#include "world/WorldState.h"

namespace demomend
{
void TimestampedDemoCommand::ReadElement(BitIOReader& reader)
{
	reader.Read("TimestampedDemoCommand::m_Tick", m_Tick, 32);
}

void TimestampedDemoCommand::WriteElement(BitIOWriter& writer) const
{
	writer.Write(m_Tick, 32);
}

void TimestampedDemoCommand::ApplyWorldState(WorldState& world)
{
	const int32_t oldTick = world.m_DemoTick;
	world.m_DemoTick = static_cast<int32_t>(m_Tick);
	// Subtracted unsigned so that wraparound is defined; going from 100 back to 70 gives -30.
	const int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(world.m_DemoTick) - static_cast<uint32_t>(oldTick));
	world.m_Events.Notify(&IWorldEventListener::OnDemoTick, delta);
}
} // namespace demomend
