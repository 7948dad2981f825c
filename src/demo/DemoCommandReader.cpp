#include "demo/DemoCommandReader.h"

#include "bitio/BitIOReader.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "demo/DemoCommandFactory.h"

#include <sstream>
#include <stdexcept>

std::shared_ptr<IDemoCommand> DemoCommandReader::ReadCommand(BitIOReader& reader)
{
	DemoCommandType type;
	reader.Read(type, 8); // raises the DemoCommandType out-of-range error at the end of the data

	if (type == DemoCommandType::dem_stop)
		return nullptr;

	if (g_PrintDemo)
	{
		// The name first: a type without one raises before half a line is
		// left in the stream.
		std::ostringstream name;
		name << type;
		cc::Out << cc::Reset << cc::Magenta << reader.GetPosition().ToBits() << ' ' << cc::Green << cc::Bold
				<< "Beginning read of " << name.view() << "..." << cc::ResetEndl;
	}

	std::shared_ptr<IDemoCommand> command = DemoCommandFactory::Create(type);
	command->ReadElement(reader);
	return command;
}
