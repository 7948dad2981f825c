#pragma once

#include <stdexcept>
#include <string>

namespace demomend
{
// Raised for demo data that is malformed: values that no valid recording holds,
// references to things that do not exist, counts the stream cannot back.
class ParseException : public std::runtime_error
{
public:
	explicit ParseException(const std::string& what);
	explicit ParseException(const char* what);
};
} // namespace demomend
