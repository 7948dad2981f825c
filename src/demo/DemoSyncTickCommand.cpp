/*
 * Copies the world's tick into its sync tick once the base command's step has been applied.
 */
#include "demo/DemoSyncTickCommand.h"

#include "world/WorldState.h"

namespace demomend
{
IStreamElement* DemoSyncTickCommand::CreateNew() const
{
	return new DemoSyncTickCommand();
}

void DemoSyncTickCommand::ApplyWorldState(WorldState& world)
{
	TimestampedDemoCommand::ApplyWorldState(world);
	world.m_SyncTick = world.m_Tick;
}
} // namespace demomend
