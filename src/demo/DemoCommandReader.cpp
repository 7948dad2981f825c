#include "demo/DemoCommandReader.h"

#include "bitio/BitIOReader.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "demo/DemoCommandFactory.h"
#include "demo/DemoPacketCommand.h"

#include <sstream>
#include <stdexcept>

namespace demomend
{
std::shared_ptr<TimestampedDemoCommand> DemoCommandReader::ReadCommand(BitIOReader& reader)
{
	return ReadCommand(reader, nullptr);
}

namespace
{
	bool IsPacketType(DemoCommandType type)
	{
		return type == DemoCommandType::dem_packet || type == DemoCommandType::dem_signon;
	}

	// A packet or signon command that can be read into again.
	bool IsFree(const std::shared_ptr<TimestampedDemoCommand>& command)
	{
		return command && command.use_count() == 1 && IsPacketType(command->GetType());
	}
}

std::shared_ptr<TimestampedDemoCommand> DemoCommandReader::ReadCommand(BitIOReader& reader,
	std::shared_ptr<TimestampedDemoCommand> previous, std::shared_ptr<TimestampedDemoCommand>* spare)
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
	const auto fits = [type](const std::shared_ptr<TimestampedDemoCommand>& command) {
		return IsFree(command) && command->GetType() == type;
	};
	std::shared_ptr<TimestampedDemoCommand> command;
	if (fits(previous))
		command = std::move(previous);
	else if (spare && fits(*spare))
		command = std::move(*spare);
	if (spare && IsFree(previous))
	{
		// Its messages go back to its pool now: it holds nothing of the
		// packet it was while it waits.
		static_cast<DemoPacketCommand&>(*previous).ReleaseMessages();
		*spare = std::move(previous);
	}
	previous.reset();
	if (!command)
		command = DemoCommandFactory::Create(type);
	command->ReadElement(reader);
	return command;
}
} // namespace demomend
