#pragma once

#include "net/NetMessageList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace demomend
{
class BitIOReader;
class BitIOWriter;
class NetMessagePool;

// Where the messages of a decoded stream stood in it, so that they can be
// written back by copying the stream's bits: the end of the last message, and
// the messages of kinds whose field list may write other bits than it read
// (those are encoded again; every other message is its recorded bits).
struct RecordedMessages
{
	struct Rewritten
	{
		size_t m_Index;   // in the message list
		uint64_t m_Start; // bits from the stream's start: the type field
		uint64_t m_End;   // the end of its body
	};

	struct Decoded
	{
		size_t m_Index;
		const INetMessage* m_Message;
	};

	bool m_Complete = false; // the decode ended normally
	size_t m_Count = 0;      // messages and NET_NOOPs decoded
	uint64_t m_End = 0;      // bits from the stream's start
	// The objects of the list as decoded (NET_NOOPs are the empty slots
	// between them), to tell a list that was changed since.
	std::vector<Decoded> m_Decoded;
	std::vector<Rewritten> m_Rewritten;
};

// Splits a message stream into typed messages and writes them back.
class NetMessageCoder
{
public:
	// Reads messages until fewer than 6 bits remain; those bits are left
	// unread. The reader is limited to the stream. Messages are read, not
	// applied. Under -P net each message prints its description.
	static NetMessageList Decode(BitIOReader& reader);

	// The same into a list that is reused: the messages it held go back to
	// the pool (and its capacity stays), the new ones come from the pool.
	// With `record`, also notes where the messages stood (see
	// RecordedMessages); it is complete only when the decode returns.
	static void Decode(
		BitIOReader& reader, NetMessageList& messages, NetMessagePool& pool, RecordedMessages* record = nullptr);

	// Appends each message (its 6-bit type, then its body) to the writer; no
	// length, terminator or padding.
	static void Encode(BitIOWriter& writer, const NetMessageList& messages);

	// The same bits as Encode, for messages that are still as `stream` was
	// decoded into them with `record` (wherever its position is now): the
	// recorded bits copied in runs, the messages of rewritten kinds encoded.
	// It is Encode when the list is not the one decoded (other objects, more
	// or fewer), and under -P net (which describes every message as it is
	// encoded). A message changed in place is the caller's to rule out.
	static void EncodeRecorded(BitIOWriter& writer, const NetMessageList& messages, const BitIOReader& stream,
		const RecordedMessages& record);
};
} // namespace demomend
