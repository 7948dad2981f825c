#pragma once

#include "demo/DemoViewpoint.h"
#include "demo/TimestampedDemoCommand.h"
#include "net/NetMessageList.h"
#include "net/NetMessagePool.h"

#include <cstdint>

namespace demomend
{
// dem_packet: a view point, two sequence numbers and a length-prefixed block
// holding a message stream. The block is decoded into messages while the
// command is read and rebuilt from them, with a recomputed length and zero
// padding, when it is written.
class DemoPacketCommand : public TimestampedDemoCommand
{
public:
	DemoPacketCommand* CreateNew() const override { return new DemoPacketCommand(); }
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// The demo tick, the view origin, then every message between the
	// OnNetMessageApplying query and the OnNetMessageApplied notification.
	void ApplyWorldState(WorldState& world) override;
	DemoCommandType GetType() const override { return DemoCommandType::dem_packet; }

	DemoViewpoint m_Viewpoint;
	int32_t m_SequenceIn = 0;
	int32_t m_SequenceOut = 0;
	NetMessageList m_Messages;

private:
	// The messages of the previous read, when the command is read into again.
	NetMessagePool m_Pool;
};
} // namespace demomend
