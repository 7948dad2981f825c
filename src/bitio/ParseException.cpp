#include "bitio/ParseException.h"

namespace demomend
{
ParseException::ParseException(const std::string& what) : std::runtime_error(what) {}
ParseException::ParseException(const char* what) : std::runtime_error(what) {}
} // namespace demomend
