#pragma once

#include "support/BitString.h"
#include "support/Bits.h"

using namespace demomend;

namespace dttest
{
	using testbits::ReaderOver;
	using testbits::Written;
}
