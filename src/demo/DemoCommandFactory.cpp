/*
 * Maps a type code to a fresh command object through a switch whose cases are generated from the
 * shared list of kinds.
 */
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
#include <type_traits>

namespace demomend
{
std::shared_ptr<TimestampedDemoCommand> DemoCommandFactory::Create(DemoCommandType type)
{
	switch (type)
	{
// The base class check needs the complete class, so each command's header must be included above.
#define DEMOMEND_DEMO_COMMAND_CREATE(name, value, Class)                                             \
	case DemoCommandType::name:                                                                     \
		static_assert(std::is_base_of_v<TimestampedDemoCommand, Class>,                             \
			#Class " must derive from TimestampedDemoCommand: every command begins with its tick"); \
		return std::make_shared<Class>();
// Expands to nothing, so the list gives dem_invalid and dem_stop no case: dem_stop has its own
// below, and dem_invalid falls to the default.
#define DEMOMEND_DEMO_COMMAND_SKIP(name, value)
		DEMOMEND_DEMO_COMMAND_KINDS(DEMOMEND_DEMO_COMMAND_CREATE, DEMOMEND_DEMO_COMMAND_SKIP)
#undef DEMOMEND_DEMO_COMMAND_CREATE
#undef DEMOMEND_DEMO_COMMAND_SKIP

	case DemoCommandType::dem_stop: return nullptr;
	default: throw MalformedDemo("not implemented");
	}
}
} // namespace demomend
