#include "demo/DemoCommandFactory.h"

#include "bitio/MalformedDemo.h"
#include "demo/DemoConsoleCommand.h"
#include "demo/DemoDataTablesCommand.h"
#include "demo/DemoPacketCommand.h"
#include "demo/DemoSignonCommand.h"
#include "demo/DemoStringTablesCommand.h"
#include "demo/DemoSyncTickCommand.h"
#include "demo/DemoUserCommand.h"

#include <stdexcept>

namespace demomend
{
std::shared_ptr<IDemoCommand> DemoCommandFactory::Create(DemoCommandType type)
{
	switch (type)
	{
#define DEMOMEND_DEMO_COMMAND_CREATE(name, value, Class) \
	case DemoCommandType::name: return std::make_shared<Class>();
#define DEMOMEND_DEMO_COMMAND_SKIP(name, value)
		DEMOMEND_DEMO_COMMAND_KINDS(DEMOMEND_DEMO_COMMAND_CREATE, DEMOMEND_DEMO_COMMAND_SKIP)
#undef DEMOMEND_DEMO_COMMAND_CREATE
#undef DEMOMEND_DEMO_COMMAND_SKIP

	case DemoCommandType::dem_stop: return nullptr;
	default: throw MalformedDemo("not implemented");
	}
}
} // namespace demomend
