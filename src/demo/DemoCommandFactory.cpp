#include "demo/DemoCommandFactory.h"

#include "demo/DemoConsoleCommand.h"
#include "demo/DemoSyncTickCommand.h"
#include "demo/DemoUserCommand.h"

#include <stdexcept>

std::shared_ptr<IDemoCommand> DemoCommandFactory::Create(DemoCommandType type)
{
	switch (type)
	{
	case DemoCommandType::dem_synctick:
		return std::make_shared<DemoSyncTickCommand>();
	case DemoCommandType::dem_consolecmd:
		return std::make_shared<DemoConsoleCommand>();
	case DemoCommandType::dem_usercmd:
		return std::make_shared<DemoUserCommand>();
	case DemoCommandType::dem_stop:
		return nullptr;
	default:
		throw std::logic_error("not implemented");
	}
}
