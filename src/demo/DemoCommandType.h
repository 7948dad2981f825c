#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>
#include <ostream>

enum class DemoCommandType : uint8_t
{
	dem_invalid = 0,
	dem_signon = 1,
	dem_packet = 2,
	dem_synctick = 3,
	dem_consolecmd = 4,
	dem_usercmd = 5,
	dem_datatables = 6,
	dem_stop = 7,
	dem_stringtables = 8,
};

DEMOMEND_BITIO_TYPENAME(DemoCommandType, "enum DemoCommandType");

// Prints "dem_packet" and so on; raises std::invalid_argument
// "cmd was not a valid DemoCommandType" for a value above 8.
std::ostream& operator<<(std::ostream& os, DemoCommandType type);
