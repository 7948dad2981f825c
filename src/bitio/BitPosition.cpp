#include "bitio/BitPosition.h"

#include <stdexcept>

namespace demomend
{
void BitPosition::ThrowNegative()
{
	throw std::domain_error("Negative BitPositions are not supported");
}
} // namespace demomend
