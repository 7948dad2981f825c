#include "bitio/BitPosition.h"

#include <stdexcept>

void BitPosition::ThrowNegative()
{
	throw std::domain_error("Negative BitPositions are not supported");
}
