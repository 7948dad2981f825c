/*
 * Prints property flags as the names of their set bits, lowest bit first, joined with " | ", or as
 * "None" when none of the 16 is set.
 */
#include "datatables/SendPropFlags.h"

namespace demomend
{
namespace
{
	// Indexed by bit number, so the order matters: 0x21 prints "Unsigned | Normal/VarInt".
	constexpr const char* FlagNames[16] = {
		"Unsigned",
		"Coord",
		"NoScale",
		"RoundDown",
		"RoundUp",
		"Normal/VarInt",
		"Exclude",
		"EncodeXYZE",
		"InsideArray",
		"ProxyAlwaysYes",
		"ChangesOften",
		"IsVectorElement",
		"Collapsible",
		"CoordMP",
		"CoordMPLowPrecision",
		"CoordMPIntegral",
	};
}

std::ostream& operator<<(std::ostream& os, SendPropFlags flags)
{
	const uint32_t bits = static_cast<uint32_t>(flags);
	bool any = false;
	for (unsigned i = 0; i < 16; ++i)
	{
		if (!(bits & (1u << i)))
			continue;
		if (any)
			os << " | ";
		os << FlagNames[i];
		any = true;
	}
	if (!any)
		os << "None";
	return os;
}
} // namespace demomend
