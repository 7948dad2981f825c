#include "bitio/BitPosition.h"

#include <stdexcept>

BitPosition operator-(const BitPosition& a, const BitPosition& b)
{
	if (a < b)
		throw std::domain_error("Negative BitPositions are not supported");
	const unsigned diff = unsigned(a.m_Bits) + 8 - b.m_Bits;
	return BitPosition(a.m_Bytes + diff / 8 - b.m_Bytes - 1, static_cast<uint8_t>(diff % 8));
}
