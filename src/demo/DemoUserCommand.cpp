/*
 * Carries a user input block through without interpreting it: reading takes as many bytes as the
 * length says, and writing works the length out from the data held.
 */
#include "demo/DemoUserCommand.h"

#include "bitio/BitBlock.h"
#include "common/PrintFlags.h"
#include "console/Console.h"

namespace demomend
{
IStreamElement* DemoUserCommand::CreateNew() const
{
	return new DemoUserCommand();
}

void DemoUserCommand::ReadElement(BitIOReader& reader)
{
	TimestampedDemoCommand::ReadElement(reader);

	uint32_t length;
	reader.Read(m_OutgoingSequence, 32);
	reader.Read(length, 32);
	m_Data = BitBlock::Take(reader, BitPosition(length));

	if (g_PrintDemo)
	{
		cc::Out << cc::Reset << cc::Magenta << reader.GetPosition().ToBits() << ' ' << cc::Green << cc::Bold
				<< DemoCommandType::dem_usercmd << ":\n"
				<< "\tm_OutgoingSequence: " << m_OutgoingSequence << '\n'
				<< "\tlength: " << length << cc::ResetEndl;
	}
}

void DemoUserCommand::WriteElement(BitIOWriter& writer) const
{
	TimestampedDemoCommand::WriteElement(writer);
	writer.Write(m_OutgoingSequence, 32);

	// Only whole bytes are counted, so data ending within a byte would not match its length.
	writer.Write(static_cast<uint32_t>(m_Data.Size().m_Bytes), 32);
	BitBlock::Write(writer, m_Data);
}
} // namespace demomend
