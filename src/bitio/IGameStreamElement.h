#pragma once

#include "bitio/IStreamElement.h"

class WorldState;

// A stream element that also applies itself to the world state.
class IGameStreamElement : public IStreamElement
{
public:
	virtual void ApplyWorldState(WorldState& world) = 0;
};
