#pragma once

#include "demo/IDemoCommand.h"

#include <memory>

namespace demomend
{
// Makes a new, default-constructed command object for a type code.
class DemoCommandFactory
{
public:
	// An empty pointer for dem_stop; std::logic_error "not implemented" for
	// dem_invalid and for values above 8.
	static std::shared_ptr<IDemoCommand> Create(DemoCommandType type);
};
} // namespace demomend
