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
	// Gives the messages back to the pool and empties the list (its capacity
	// stays), as reading into the command again would.
	void ReleaseMessages();

	// The fixed fields before the message block: tick, view point, the two
	// sequence numbers and the block's length, in bytes.
	static constexpr size_t HeadBytes = 4 + DemoViewpoint::ByteSize + 3 * 4;
	// The head read and written as one block of bytes where it can be (see
	// ReadElement), and the same field by field, which the block copies
	// must match. Reading returns the block's length.
	uint32_t ReadHead(BitIOReader& reader);
	uint32_t ReadHeadFields(BitIOReader& reader);
	void WriteHead(BitIOWriter& writer, uint32_t length) const;
	void WriteHeadFields(BitIOWriter& writer, uint32_t length) const;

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
