#pragma once

#include "net/NetMessageList.h"

namespace demomend
{
class BitIOReader;
class BitIOWriter;
class NetMessagePool;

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
	static void Decode(BitIOReader& reader, NetMessageList& messages, NetMessagePool& pool);

	// Appends each message (its 6-bit type, then its body) to the writer; no
	// length, terminator or padding.
	static void Encode(BitIOWriter& writer, const NetMessageList& messages);
};
} // namespace demomend
