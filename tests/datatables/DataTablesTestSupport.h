#pragma once

#include "support/BitString.h"
#include "support/Bits.h"

namespace dttest
{
	using testbits::ReaderOver;
	using testbits::Written;
}
