#pragma once

#include "demo/IDemoCommand.h"

#include <cstdint>

namespace demomend
{
// Base of every demo command: the body begins with the 32-bit demo tick.
class TimestampedDemoCommand : public IDemoCommand
{
public:
	// Reads m_Tick with the named read "TimestampedDemoCommand::m_Tick".
	void ReadElement(BitIOReader& reader) override;
	// Writes m_Tick in 32 bits.
	void WriteElement(BitIOWriter& writer) const override;
	// Stores the tick in the world and tells the listeners OnDemoTick.
	void ApplyWorldState(WorldState& world) override;

	uint32_t m_Tick = 0;
};
} // namespace demomend
