/*
 * Forwards the message unchanged; BudgetExceeded inherits both of these constructors.
 */
#include "bitio/ParseException.h"

namespace demomend
{
ParseException::ParseException(const std::string& what) : MalformedDemo(what) {}
ParseException::ParseException(const char* what) : MalformedDemo(what) {}
} // namespace demomend
