/*
 * Adds the prefix here, so callers pass only the feature's text.
 */
#include "bitio/NotImplementedException.h"

namespace demomend
{
NotImplementedException::NotImplementedException(const std::string& what)
	: MalformedDemo("not implemented: " + what)
{
}
} // namespace demomend
