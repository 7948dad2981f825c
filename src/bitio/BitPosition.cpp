/*
 * Holds the throwing path that operator- takes when b exceeds a.
 */
#include "bitio/BitPosition.h"

#include "bitio/MalformedDemo.h"
#include <stdexcept>

namespace demomend
{
void BitPosition::ThrowNegative()
{
	throw MalformedDemo("Negative BitPositions are not supported");
}
} // namespace demomend
