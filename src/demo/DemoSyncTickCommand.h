#pragma once

#include "demo/TimestampedDemoCommand.h"

namespace demomend
{
// dem_synctick: the point at which the demo clock is synchronised with the
// server tick. The body is the tick alone.
class DemoSyncTickCommand : public TimestampedDemoCommand
{
public:
	IStreamElement* CreateNew() const override;
	DemoCommandType GetType() const override { return DemoCommandType::dem_synctick; }
	// The common part, then the world's sync tick becomes its server tick.
	void ApplyWorldState(WorldState& world) override;
};
} // namespace demomend
