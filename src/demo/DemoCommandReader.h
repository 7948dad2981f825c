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
	//
	// With `spare`, a packet or signon command passes over commands of other
	// types there: `previous` of such a type that nothing else holds is put
	// there (its messages back in its pool) when the command read is not of
	// its type, and a command of the type read waiting there is read into
	// when `previous` cannot be. So a packet after a tick or a user command
	// does not make a new command object.
	static std::shared_ptr<TimestampedDemoCommand> ReadCommand(BitIOReader& reader,
		std::shared_ptr<TimestampedDemoCommand> previous, std::shared_ptr<TimestampedDemoCommand>* spare = nullptr);
};
} // namespace demomend
