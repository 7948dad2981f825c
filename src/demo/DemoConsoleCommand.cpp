/*
 * Reads and writes a console command as a length-prefixed block of text after the tick.
 */
#include "demo/DemoConsoleCommand.h"

#include "bitio/BitIOWriter.h"
#include "common/PrintFlags.h"
#include "console/Console.h"

namespace demomend
{
IStreamElement* DemoConsoleCommand::CreateNew() const
{
	return new DemoConsoleCommand();
}

void DemoConsoleCommand::ReadElement(BitIOReader& reader)
{
	TimestampedDemoCommand::ReadElement(reader);

	uint32_t length;
	reader.Read(length, 32);
	BitIOReader block = reader.SubReader(reader.GetPosition(), reader.GetPosition() + BitPosition(length));
	// Moves past the whole block, so the next command is found even when the text ends before the
	// block does.
	reader.Seek(BitPosition(length), Seek::Cur);

	m_Command = block.ReadString(BitIOReader::NoLimit);

	if (g_PrintDemo)
		cc::Out << cc::Green << DemoCommandType::dem_consolecmd << ": " << cc::Visible{ m_Command } << cc::ResetEndl;
}

void DemoConsoleCommand::WriteElement(BitIOWriter& writer) const
{
	TimestampedDemoCommand::WriteElement(writer);
	// The length counts the terminator: "quit" gives 5, then four characters and a zero.
	writer.Write(static_cast<uint32_t>(m_Command.size() + 1), 32);
	writer.WriteBytes(m_Command.data(), m_Command.size());
	writer.Write<char>(0);
}
} // namespace demomend
