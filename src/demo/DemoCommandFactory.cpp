#include "demo/DemoCommandFactory.h"

#include "demo/DemoConsoleCommand.h"
#include "demo/DemoDataTablesCommand.h"
#include "demo/DemoPacketCommand.h"
#include "demo/DemoSignonCommand.h"
#include "demo/DemoStringTablesCommand.h"
#include "demo/DemoSyncTickCommand.h"
#include "demo/DemoUserCommand.h"

#include <stdexcept>

std::shared_ptr<IDemoCommand> DemoCommandFactory::Create(DemoCommandType type)
{
	switch (type)
	{
	case DemoCommandType::dem_signon:
		return std::make_shared<DemoSignonCommand>();
	case DemoCommandType::dem_packet:
		return std::make_shared<DemoPacketCommand>();
	case DemoCommandType::dem_synctick:
		return std::make_shared<DemoSyncTickCommand>();
	case DemoCommandType::dem_consolecmd:
		return std::make_shared<DemoConsoleCommand>();
	case DemoCommandType::dem_usercmd:
		return std::make_shared<DemoUserCommand>();
	case DemoCommandType::dem_datatables:
		return std::make_shared<DemoDataTablesCommand>();
	case DemoCommandType::dem_stop:
		return nullptr;
	case DemoCommandType::dem_stringtables:
		return std::make_shared<DemoStringTablesCommand>();
	default:
		throw std::logic_error("not implemented");
	}
}
