#pragma once

#include "demo/DemoViewpoint.h"
#include "demo/TimestampedDemoCommand.h"
#include "bitio/BitIOReader.h"
#include "net/NetMessageCoder.h"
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
	// The same bytes as WriteElement for a command whose messages are still
	// as ReadElement decoded them: the recorded bits of the block are copied
	// where they stand for the messages, and only messages of kinds that may
	// write other bits than they read are encoded again. For a command not
	// read from a stream (or whose message list changed since) it is
	// WriteElement.
	void WriteAsRecorded(BitIOWriter& writer) const;
	// The demo tick, the view origin, then every message between the
	// OnNetMessageApplying query and the OnNetMessageApplied notification.
	void ApplyWorldState(WorldState& world) override;
	DemoCommandType GetType() const override { return DemoCommandType::dem_packet; }

	DemoViewpoint m_Viewpoint;
	int32_t m_SequenceIn = 0;
	int32_t m_SequenceOut = 0;
	NetMessageList m_Messages;

private:
	void Write(BitIOWriter& writer, bool asRecorded) const;

	// The messages of the previous read, when the command is read into again.
	NetMessagePool m_Pool;
	// The message block as read, and where its messages stood in it.
	BitIOReader m_Block;
	RecordedMessages m_Recorded;
};
} // namespace demomend
