#pragma once

#include "demo/TimestampedDemoCommand.h"

#include <memory>

namespace demomend
{
// Makes a new, default-constructed command object for a type code. Every
// command class derives from TimestampedDemoCommand (each body begins with
// the tick): the factory refuses any other at compile time.
class DemoCommandFactory
{
public:
	// An empty pointer for dem_stop; MalformedDemo "not implemented" for
	// dem_invalid and for values above 8.
	static std::shared_ptr<TimestampedDemoCommand> Create(DemoCommandType type);
};
} // namespace demomend
