/*
 * Turns a packet command into a list of messages and back, and plays that list into the world.
 * Reading takes the head, cuts off as many bytes as its length says and decodes them, remembering
 * where each message stood. Writing goes the other way with the length unknown at first, so a zero
 * is written and replaced after the messages. The kept block and its record belong to the last
 * read and have to change together, since writing as recorded relies on both.
 */
#include "demo/DemoPacketCommand.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitIOWriter.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "net/NetMessageCoder.h"
#include "net/NetMessageFailure.h"
#include "world/MessageVerifier.h"
#include "world/WorldState.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace demomend
{
uint32_t DemoPacketCommand::ReadHead(BitIOReader& reader)
{
	// A run of little-endian 32-bit words: where the range holds all of them
	// they are taken in one block, unless -P vars traces the tick's read.
	// Field by field otherwise, so that a short range fails at the field it
	// ends in.
	if constexpr (std::endian::native == std::endian::little)
	{
		if (!g_PrintVars && reader.RemainingBits() >= HeadBytes * 8)
		{
			// 4 bytes of tick, 76 of view point and 3 * 4 of sequence numbers and length make 92
			// bytes, so this path needs 736 bits left in the range.
			char raw[HeadBytes];
			reader.ReadBytes(raw, HeadBytes);
			const char* at = raw;
			std::memcpy(&m_Tick, at, 4);
			at += 4;
			m_Viewpoint.FromBytes(at);
			at += DemoViewpoint::ByteSize;
			std::memcpy(&m_SequenceIn, at, 4);
			std::memcpy(&m_SequenceOut, at + 4, 4);
			uint32_t length;
			std::memcpy(&length, at + 8, 4);
			return length;
		}
	}
	return ReadHeadFields(reader);
}

uint32_t DemoPacketCommand::ReadHeadFields(BitIOReader& reader)
{
	TimestampedDemoCommand::ReadElement(reader);
	m_Viewpoint.ReadElement(reader);
	reader.Read(m_SequenceIn, 32);
	reader.Read(m_SequenceOut, 32);
	uint32_t length;
	reader.Read(length, 32);
	return length;
}

void DemoPacketCommand::WriteHead(BitIOWriter& writer, uint32_t length) const
{
	// One block where the writer can take it without failing half-way, as
	// for the view point alone.
	if constexpr (std::endian::native == std::endian::little)
	{
		// Either the writer has its own buffer, or the 92 bytes counted from its start must fit
		// its capacity. Otherwise the fields are written one at a time.
		if (writer.GetSharedData()->m_Buffer ||
			(writer.GetPosition() + BitPosition(HeadBytes) - writer.StartPosition()).BytesCeil() <= writer.GetCapacity())
		{
			char raw[HeadBytes];
			char* at = raw;
			std::memcpy(at, &m_Tick, 4);
			at += 4;
			m_Viewpoint.ToBytes(at);
			at += DemoViewpoint::ByteSize;
			std::memcpy(at, &m_SequenceIn, 4);
			std::memcpy(at + 4, &m_SequenceOut, 4);
			std::memcpy(at + 8, &length, 4);
			writer.WriteBytes(raw, HeadBytes);
			return;
		}
	}
	WriteHeadFields(writer, length);
}

void DemoPacketCommand::WriteHeadFields(BitIOWriter& writer, uint32_t length) const
{
	TimestampedDemoCommand::WriteElement(writer);
	m_Viewpoint.WriteElement(writer);
	writer.Write(m_SequenceIn, 32);
	writer.Write(m_SequenceOut, 32);
	writer.Write(length, 32);
}

void DemoPacketCommand::ReleaseMessages()
{
	// Each message is moved out, which leaves null pointers in the list until it is cleared.
	for (std::shared_ptr<INetMessage>& message : m_Messages)
		m_Pool.Recycle(std::move(message));
	m_Messages.clear();
	// The record describes positions in the block dropped below, so it must not count as complete
	// any longer.
	m_Recorded.m_Complete = false;
	m_Block = BitIOReader();
}

void DemoPacketCommand::ReadElement(BitIOReader& reader)
{
	const uint32_t length = ReadHead(reader);

	// Reset before the block is taken and decoded: if either step throws, the record of an earlier
	// read can't pass for one of this block.
	m_Recorded.m_Complete = false;
	m_Block = reader.Take(BitPosition(length, 0));

	NetMessageCoder::Decode(m_Block, m_Messages, m_Pool, &m_Recorded);

	if (g_PrintDemo)
	{
		cc::Out << cc::Reset << cc::Magenta << reader.GetPosition().ToBits() << ' ' << cc::Green << cc::Bold
				<< GetType() << ": " << "\n\tm_SequenceIn: " << m_SequenceIn << "\n\tm_SequenceOut: " << m_SequenceOut
				<< "\n\tlength: " << length << cc::ResetEndl;
	}
}

void DemoPacketCommand::WriteElement(BitIOWriter& writer) const
{
	Write(writer, false);
}

void DemoPacketCommand::WriteAsRecorded(BitIOWriter& writer) const
{
	Write(writer, true);
}

void DemoPacketCommand::Write(BitIOWriter& writer, bool asRecorded) const
{
	// The messages go straight into the writer after the head, whose length
	// is filled in once they are written.
	WriteHead(writer, 0);
	const BitPosition blockStart = writer.GetPosition();
	// The length is the last field of the head. With a head starting at byte 100, the block starts
	// at 192 and the length is at 188.
	const BitPosition lengthAt = blockStart - BitPosition(4, 0);
	if (asRecorded)
		NetMessageCoder::EncodeRecorded(writer, m_Messages, m_Block, m_Recorded);
	else
		NetMessageCoder::Encode(writer, m_Messages);

	// The offset is measured from the start of the block, not of the stream, because the length
	// counts whole bytes from there. 13 bits of messages leave an offset of 5, get 3 zero bits and
	// give a length of 2.
	if (const unsigned offset = (writer.GetPosition() - blockStart).m_Bits; offset != 0)
	{
		const unsigned pad = 8 - offset;
		if (g_PrintDemo)
			cc::Out << cc::Magenta << "Padding " << GetType() << " command with " << pad << " bits of zeros"
					<< cc::ResetEndl;
		writer.WriteUBits(0, pad);
	}

	const BitPosition blockEnd = writer.GetPosition();
	const uint64_t length = (blockEnd - blockStart).m_Bytes;
	// Checked while the length is still 64 bits wide, before it goes into the 32-bit field.
	if (length > UINT32_MAX)
		throw MalformedDemo("message block of " + std::to_string(length) + " bytes is too long for its length field");
	writer.WriteUBitsAt(lengthAt, length, 32);
}

void DemoPacketCommand::ApplyWorldState(WorldState& world)
{
	TimestampedDemoCommand::ApplyWorldState(world);
	world.m_ViewOrigin = m_Viewpoint.GetViewOrigin();

	for (const std::shared_ptr<INetMessage>& message : m_Messages)
	{
		// Empty entries in the list are skipped, but still count in the index recorded on a
		// failure.
		if (!message)
			continue;
		try
		{
			// The check runs before the message changes the world, and also for messages that the
			// query below then holds back.
			if (world.m_Verifier) [[unlikely]]
				world.m_Verifier->Check(world, *message);
			// A refused message is neither applied nor reported as applied.
			if (!world.m_Events.QueryMessage(message))
				continue;
			message->ApplyWorldState(world);
			world.m_Events.NotifyMessageApplied(message);
		}
		catch (...)
		{
			// The loop variable refers to the list's own element, so its address minus the start
			// of the list is the message's index. A copy in the loop would break this. The
			// exception goes on unchanged, and messages applied before it stay applied.
			NetMessageFailure::Record(NetMessageFailure::Stage::Applying, static_cast<uint8_t>(message->GetType()),
				static_cast<size_t>(&message - m_Messages.data()));
			throw;
		}
	}
}
} // namespace demomend
