#include "demo/DemoCommandType.h"

#include <stdexcept>

std::ostream& operator<<(std::ostream& os, DemoCommandType type)
{
	switch (type)
	{
	case DemoCommandType::dem_invalid: return os << "dem_invalid";
	case DemoCommandType::dem_signon: return os << "dem_signon";
	case DemoCommandType::dem_packet: return os << "dem_packet";
	case DemoCommandType::dem_synctick: return os << "dem_synctick";
	case DemoCommandType::dem_consolecmd: return os << "dem_consolecmd";
	case DemoCommandType::dem_usercmd: return os << "dem_usercmd";
	case DemoCommandType::dem_datatables: return os << "dem_datatables";
	case DemoCommandType::dem_stop: return os << "dem_stop";
	case DemoCommandType::dem_stringtables: return os << "dem_stringtables";
	}
	throw std::invalid_argument("cmd was not a valid DemoCommandType");
}
