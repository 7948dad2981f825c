#pragma once

#include "demo/TimestampedDemoCommand.h"

#include <memory>

namespace demomend
{
class BitIOReader;

// Reads the demo command stream one command at a time.
class DemoCommandReader
{
public:
	// The next command, read completely; an empty pointer after the dem_stop
	// type byte.
	static std::shared_ptr<TimestampedDemoCommand> ReadCommand(BitIOReader& reader);

	// The same, reading into `previous` again when it is a command of the
	// type read that nothing else holds and that can be read into again (a
	// packet or signon command, which keeps its message objects and list for
	// reuse); else `previous` is released before the new command is made.
	static std::shared_ptr<TimestampedDemoCommand> ReadCommand(
		BitIOReader& reader, std::shared_ptr<TimestampedDemoCommand> previous);
};
} // namespace demomend
