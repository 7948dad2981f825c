#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>
#include <ostream>

namespace demomend
{
// Every kind of demo command, by type code: the one list that the enum, the
// printed names and the command factory are made from. A kind with a body is
// COMMAND(name, type code, command class); dem_invalid and dem_stop, which
// have no command object, are OTHER(name, type code). To add a kind, add its
// line here and include its class's header in demo/DemoCommandFactory.cpp.
#define DEMOMEND_DEMO_COMMAND_KINDS(COMMAND, OTHER)          \
	OTHER(dem_invalid, 0)                                    \
	COMMAND(dem_signon, 1, DemoSignonCommand)                \
	COMMAND(dem_packet, 2, DemoPacketCommand)                \
	COMMAND(dem_synctick, 3, DemoSyncTickCommand)            \
	COMMAND(dem_consolecmd, 4, DemoConsoleCommand)           \
	COMMAND(dem_usercmd, 5, DemoUserCommand)                 \
	COMMAND(dem_datatables, 6, DemoDataTablesCommand)        \
	OTHER(dem_stop, 7)                                       \
	COMMAND(dem_stringtables, 8, DemoStringTablesCommand)

enum class DemoCommandType : uint8_t
{
#define DEMOMEND_DEMO_COMMAND_ENUMERATOR(name, value, ...) name = value,
	DEMOMEND_DEMO_COMMAND_KINDS(DEMOMEND_DEMO_COMMAND_ENUMERATOR, DEMOMEND_DEMO_COMMAND_ENUMERATOR)
#undef DEMOMEND_DEMO_COMMAND_ENUMERATOR
};

DEMOMEND_BITIO_TYPENAME(DemoCommandType, "enum DemoCommandType");

// Prints "dem_packet" and so on; raises std::invalid_argument
// "cmd was not a valid DemoCommandType" for a value above 8.
std::ostream& operator<<(std::ostream& os, DemoCommandType type);
} // namespace demomend
