#include "demo/DemoPacketCommand.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitIOWriter.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "net/NetMessageCoder.h"
#include "net/NetMessageFailure.h"
#include "world/MessageVerifier.h"
#include "world/WorldState.h"

#include <stdexcept>
#include <string>

namespace demomend
{
void DemoPacketCommand::ReadElement(BitIOReader& reader)
{
	TimestampedDemoCommand::ReadElement(reader);
	m_Viewpoint.ReadElement(reader);
	reader.Read(m_SequenceIn, 32);
	reader.Read(m_SequenceOut, 32);
	unsigned int length;
	reader.Read(length, 32);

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
	TimestampedDemoCommand::WriteElement(writer);
	m_Viewpoint.WriteElement(writer);
	writer.Write(m_SequenceIn, 32);
	writer.Write(m_SequenceOut, 32);

	// The messages go straight into the writer after room for their length,
	// which is filled in once they are written.
	const BitPosition lengthAt = writer.GetPosition();
	writer.WriteUBits(0, 32);
	const BitPosition blockStart = writer.GetPosition();
	if (asRecorded)
		NetMessageCoder::EncodeRecorded(writer, m_Messages, m_Block, m_Recorded);
	else
		NetMessageCoder::Encode(writer, m_Messages);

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
	if (length > UINT32_MAX)
		throw MalformedDemo("message block of " + std::to_string(length) + " bytes is too long for its length field");
	writer.Seek(lengthAt, Seek::Set);
	writer.WriteUBits(length, 32);
	writer.Seek(blockEnd, Seek::Set);
}

void DemoPacketCommand::ApplyWorldState(WorldState& world)
{
	TimestampedDemoCommand::ApplyWorldState(world);
	world.m_ViewOrigin = m_Viewpoint.GetViewOrigin();

	for (const std::shared_ptr<INetMessage>& message : m_Messages)
	{
		if (!message)
			continue;
		try
		{
			if (world.m_Verifier) [[unlikely]]
				world.m_Verifier->Check(world, *message);
			if (!world.m_Events.QueryMessage(message))
				continue;
			message->ApplyWorldState(world);
			world.m_Events.NotifyMessageApplied(message);
		}
		catch (...)
		{
			NetMessageFailure::Record(NetMessageFailure::Stage::Applying, static_cast<uint8_t>(message->GetType()),
				static_cast<size_t>(&message - m_Messages.data()));
			throw;
		}
	}
}
} // namespace demomend
