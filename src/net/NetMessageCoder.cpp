/*
 * Turns a bit stream into a list of messages and back. Decode refills a list from a pool and can
 * note where each message stood; EncodeRecorded uses those notes to copy unchanged bits and
 * encodes only the kinds that may write different ones. List indices count NET_NOOPs as empty
 * slots throughout, in the records as well as in failure reports. When a message throws, its kind
 * and index are recorded and the exception goes on.
 */
#include "net/NetMessageCoder.h"

#include "bitio/BitIOWriter.h"
#include "bitio/Budget.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "net/NetMessageFactory.h"
#include "net/NetMessageFailure.h"
#include "net/NetMessagePool.h"

#include <sstream>

namespace demomend
{
namespace
{
	// What a message object and its shared control block take, about: the
	// largest messages without data of their own.
	constexpr uint64_t MessageObjectBytes = 128;
}

NetMessageList NetMessageCoder::Decode(BitIOReader& reader)
{
	NetMessageList messages;
	// This pool starts empty, so every message is newly made; the returned list owns them after
	// the pool is gone.
	NetMessagePool pool;
	Decode(reader, messages, pool);
	return messages;
}

void NetMessageCoder::Decode(
	BitIOReader& reader, NetMessageList& messages, NetMessagePool& pool, RecordedMessages* record)
{
	if (record)
	{
		// Cleared before anything is read, so a decode that throws leaves a record EncodeRecorded
		// refuses.
		record->m_Complete = false;
		record->m_Decoded.clear();
		record->m_Rewritten.clear();
	}
	for (std::shared_ptr<INetMessage>& message : messages)
		pool.Recycle(std::move(message));
	messages.clear();

	if (g_PrintNet)
		cc::Out << cc::Cyan << cc::Bold << "NetMessageCoder::Decode" << cc::ResetEndl;

	for (;;)
	{
		// Raises the negative-position error when the position is past the end.
		if (reader.GetRemaining() < FromBits(6))
		{
			if (record)
			{
				record->m_Complete = true;
				record->m_Count = messages.size();
				// The end of the last message, not of the stream: with 100 bits and a last message
				// ending at 96, this is 96 and the 4 left over are not written back.
				record->m_End = (reader.GetPosition() - reader.StartPosition()).ToBits();
			}
			return;
		}

		// Taken before the type is read, so that recorded ranges and failure positions include the
		// type field.
		const BitPosition start = reader.GetPosition();
		const NetMessageType type = reader.Read<NetMessageType>("NetMessageCoder::NetMessageType", 6);
		// Six bits of the packet cost a slot of the list (twice, while it
		// grows), and a message its object.
		DecodeBudgets::ChargeDecoded(
			2 * sizeof(std::shared_ptr<INetMessage>) + (type == NetMessageType::NET_NOOP ? 0 : MessageObjectBytes));
		if (type == NetMessageType::NET_NOOP)
		{
			if (g_PrintNet)
				cc::Out << cc::Reset << cc::Magenta << reader.GetPosition().ToBits() << ' ' << cc::Yellow << "NET_NOOP"
						<< cc::ResetEndl;
			// The empty slot keeps later indices in step with the stream and makes Encode write
			// the NET_NOOP again.
			messages.emplace_back();
			continue;
		}

		std::shared_ptr<INetMessage> message;
		try
		{
			message = pool.Create(type);
			if (g_PrintNet && (g_PrintVars || g_PrintRaw))
				cc::Out << cc::Reset << cc::Magenta << reader.GetPosition().ToBits() << ' ' << cc::Yellow << cc::Bold
						<< "Beginning read of NetMessage " << ToString(message->GetType()) << "..." << cc::ResetEndl;

			message->ReadElement(reader);
		}
		catch (...)
		{
			// The failing message is not in the list yet, so the list's size is its index. Kinds
			// the factory refuses end up here too, as Create is inside the try.
			NetMessageFailure::Record(NetMessageFailure::Stage::Decoding, static_cast<uint8_t>(type), messages.size(),
				(start - reader.StartPosition()).ToBits());
			throw;
		}

		if (g_PrintNet)
		{
			cc::Out << cc::Reset << cc::Magenta << reader.GetPosition().ToBits() << ' ' << cc::Yellow;
			message->Describe(cc::Out) << cc::ResetEndl;
		}
		if (record)
		{
			if (!NetMessageFactory::WritesBackAsRead(type))
			{
				const BitPosition origin = reader.StartPosition();
				record->m_Rewritten.push_back(
					{ messages.size(), (start - origin).ToBits(), (reader.GetPosition() - origin).ToBits() });
			}
			// Must come before the move below, which empties the pointer. The list keeps the
			// object alive, and only its address is compared later.
			record->m_Decoded.push_back({ messages.size(), message.get() });
		}
		messages.push_back(std::move(message));
	}
}

void NetMessageCoder::Encode(BitIOWriter& writer, const NetMessageList& messages)
{
	if (g_PrintNet)
		cc::Out << cc::Cyan << cc::Bold << "NetMessageCoder::Encode" << cc::ResetEndl;

	// Printed positions count from here, so bits already in the writer are left out.
	const BitPosition entry = writer.GetPosition();
	for (const std::shared_ptr<INetMessage>& message : messages)
	{
		if (message)
		{
			writer.Write(message->GetType(), 6);
			try
			{
				message->WriteElement(writer);
			}
			catch (...)
			{
				// The loop variable refers to the vector's own element, so the pointer difference
				// is its index.
				NetMessageFailure::Record(NetMessageFailure::Stage::Encoding, static_cast<uint8_t>(message->GetType()),
					static_cast<size_t>(&message - messages.data()));
				throw;
			}
			const BitPosition written = writer.GetPosition() - entry;
			if (g_PrintNet)
			{
				std::ostringstream description;
				message->Describe(description);
				cc::Out << cc::Magenta << written.ToBits() << ' ' << cc::Yellow << description.str() << cc::ResetEndl;
			}
		}
		else
		{
			writer.WriteUBits(0, 6);
			const BitPosition written = writer.GetPosition() - entry;
			if (g_PrintNet)
				cc::Out << cc::Magenta << written.ToBits() << ' ' << cc::Yellow << cc::Bold << "NET_NOOP"
						<< cc::ResetEndl;
		}
	}
}

void NetMessageCoder::EncodeRecorded(
	BitIOWriter& writer, const NetMessageList& messages, const BitIOReader& stream, const RecordedMessages& record)
{
	const auto fits = [&] {
		if (!record.m_Complete || record.m_Count != messages.size() || FromBits(record.m_End) > stream.Size())
			return false;
		// Walks both lists together. For a message, a NET_NOOP and a message, m_Decoded holds
		// indices 0 and 2, and slot 1 is skipped.
		size_t next = 0; // in m_Decoded
		for (size_t i = 0; i < messages.size(); ++i)
		{
			if (!messages[i])
				continue;
			if (next == record.m_Decoded.size())
				return false;
			const RecordedMessages::Decoded& decoded = record.m_Decoded[next++];
			if (decoded.m_Index != i || decoded.m_Message != messages[i].get())
				return false;
		}
		// Catches a message replaced by an empty slot: with slot 2 emptied in that example, next
		// stops at 1 of 2.
		return next == record.m_Decoded.size();
	};
	if (g_PrintNet || !fits())
	{
		Encode(writer, messages);
		return;
	}

	const BitPosition origin = stream.StartPosition();
	uint64_t copied = 0; // the recorded bits before it are written
	// Entries are in stream order. With one rewritten message at bits 40 to 100 and a recorded end
	// of 180, bits 0 to 40 are copied, the message is encoded, and bits 100 to 180 are copied
	// after the loop.
	for (const RecordedMessages::Rewritten& rewritten : record.m_Rewritten)
	{
		writer.WriteRange(stream, origin + FromBits(copied), origin + FromBits(rewritten.m_Start));
		// Not null: Decode adds each rewritten message to m_Decoded as well, and fits() has
		// matched all of those against the list.
		const INetMessage& message = *messages[rewritten.m_Index];
		writer.Write(message.GetType(), 6);
		try
		{
			message.WriteElement(writer);
		}
		catch (...)
		{
			NetMessageFailure::Record(
				NetMessageFailure::Stage::Encoding, static_cast<uint8_t>(message.GetType()), rewritten.m_Index);
			throw;
		}
		// Skips the old bits by their recorded end, whatever length the new encoding has.
		copied = rewritten.m_End;
	}
	// Copies the rest, or the whole recorded stream when nothing was rewritten.
	writer.WriteRange(stream, origin + FromBits(copied), origin + FromBits(record.m_End));
}
} // namespace demomend
