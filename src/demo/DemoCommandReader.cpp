#include "demo/DemoCommandReader.h"

#include "bitio/BitIOReader.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "demo/DemoCommandFactory.h"

#include <sstream>
#include <stdexcept>

namespace demomend
{
std::shared_ptr<TimestampedDemoCommand> DemoCommandReader::ReadCommand(BitIOReader& reader)
{
	return ReadCommand(reader, nullptr);
}

std::shared_ptr<TimestampedDemoCommand> DemoCommandReader::ReadCommand(
	BitIOReader& reader, std::shared_ptr<TimestampedDemoCommand> previous)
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

	// A packet command reads every field anew; its message list and objects
	// are kept for the next packet.
	const bool reusable = (type == DemoCommandType::dem_packet || type == DemoCommandType::dem_signon) &&
		previous && previous.use_count() == 1 && previous->GetType() == type;
	std::shared_ptr<TimestampedDemoCommand> command = reusable ? std::move(previous) : nullptr;
	previous.reset();
	if (!command)
		command = DemoCommandFactory::Create(type);
	command->ReadElement(reader);
	return command;
}
} // namespace demomend
