#include "demo/DemoCommandFactory.h"

#include <stdexcept>

std::shared_ptr<IDemoCommand> DemoCommandFactory::Create(DemoCommandType type)
{
	switch (type)
	{
	case DemoCommandType::dem_stop:
		return nullptr;
	default:
		throw std::logic_error("not implemented");
	}
}
