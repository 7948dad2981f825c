#pragma once

#include "demo/IDemoCommand.h"

#include <memory>

class BitIOReader;

// Reads the demo command stream one command at a time.
class DemoCommandReader
{
public:
	// The next command, read completely; an empty pointer after the dem_stop
	// type byte.
	static std::shared_ptr<IDemoCommand> ReadCommand(BitIOReader& reader);
};
