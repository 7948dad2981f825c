#pragma once

#include "bitio/BitPosition.h"

#include <ostream>

using namespace demomend;

// Shows positions as bytes:bits in test failures.
inline void PrintTo(const BitPosition& p, std::ostream* os)
{
	*os << p.m_Bytes << ':' << unsigned(p.m_Bits);
}
