#pragma once

#include "bitio/IStreamElement.h"

namespace demomend
{
class WorldState;

// A stream element that also applies itself to the world state.
class IGameStreamElement : public IStreamElement
{
public:
	virtual void ApplyWorldState(WorldState& world) = 0;
};
} // namespace demomend
