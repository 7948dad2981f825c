// Writes a header and a console command with the installed library, reads
// them back and checks them.

#include "bitio/BitIOWriter.h"
#include "demo/DemoCommandReader.h"
#include "demo/DemoConsoleCommand.h"
#include "demo/DemoHeader.h"

#include <cstdio>

int main()
{
	DemoHeader header;
	header.m_Value1 = 42;
	DemoConsoleCommand command;
	command.m_Tick = 7;
	command.m_Command = "echo installed";

	BitIOWriter writer;
	header.WriteElement(writer);
	writer.Write(command.GetType(), 8);
	command.WriteElement(writer);
	writer.Write(DemoCommandType::dem_stop, 8);

	writer.Seek(FromBits(0), Seek::Start);
	DemoHeader back;
	back.ReadElement(writer);
	const auto read = DemoCommandReader::ReadCommand(writer);
	const auto* console = dynamic_cast<const DemoConsoleCommand*>(read.get());
	if (back.m_Value1 != 42 || !console || console->m_Command != "echo installed" ||
		DemoCommandReader::ReadCommand(writer) != nullptr)
	{
		std::puts("installed library: round trip FAILED");
		return 1;
	}
	std::puts("installed library: round trip ok");
	return 0;
}
