// Writes a header and a console command with the installed library, reads
// them back and checks them.

#include "bitio/BitIOWriter.h"
#include "demo/DemoCommandReader.h"
#include "demo/DemoConsoleCommand.h"
#include "demo/DemoHeader.h"
#include "driver/Version.h"

#include <cstdio>
#include <cstring>

using namespace demomend;

// Returns 0 when the round trip holds and 1 on a version mismatch or a failed comparison.
int main()
{
	if (std::strcmp(PACKAGE_VERSION, DEMOMEND_VERSION) != 0)
	{
		std::printf("installed package %s carries headers of version %s\n", PACKAGE_VERSION, DEMOMEND_VERSION);
		return 1;
	}
	DemoHeader header;
	header.m_Value1 = 42;
	DemoConsoleCommand command;
	command.m_Tick = 7;
	command.m_Command = "echo installed";

	BitIOWriter writer;
	header.WriteElement(writer);
	// The type goes first in 8 bits of its own, as the closing dem_stop does below.
	writer.Write(command.GetType(), 8);
	command.WriteElement(writer);
	writer.Write(DemoCommandType::dem_stop, 8);

	// The same object now serves as the reader, so it must go back to its start.
	writer.Seek(FromBits(0), Seek::Start);
	DemoHeader back;
	back.ReadElement(writer);
	const auto read = DemoCommandReader::ReadCommand(writer);
	const auto* console = dynamic_cast<const DemoConsoleCommand*>(read.get());
	// The order matters: console is tested before it is dereferenced, and the second ReadCommand,
	// which must give nullptr at dem_stop, runs last.
	if (back.m_Value1 != 42 || !console || console->m_Command != "echo installed" ||
		DemoCommandReader::ReadCommand(writer) != nullptr)
	{
		std::puts("installed library: round trip FAILED");
		return 1;
	}
	std::printf("installed library %s: round trip ok\n", DEMOMEND_VERSION);
	return 0;
}
