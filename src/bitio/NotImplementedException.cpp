#include "bitio/NotImplementedException.h"

namespace demomend
{
NotImplementedException::NotImplementedException(const std::string& what)
	: std::logic_error("not implemented: " + what)
{
}
} // namespace demomend
