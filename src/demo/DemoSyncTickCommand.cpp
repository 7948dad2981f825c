#include "demo/DemoSyncTickCommand.h"

#include "world/WorldState.h"

IStreamElement* DemoSyncTickCommand::CreateNew() const
{
	return new DemoSyncTickCommand();
}

void DemoSyncTickCommand::ApplyWorldState(WorldState& world)
{
	TimestampedDemoCommand::ApplyWorldState(world);
	world.m_SyncTick = world.m_Tick;
}
