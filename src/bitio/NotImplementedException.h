#pragma once

#include <stdexcept>
#include <string>

namespace demomend
{
// A feature of the format that this system does not decode.
// The message is "not implemented: " followed by the text given.
class NotImplementedException : public std::logic_error
{
public:
	explicit NotImplementedException(const std::string& what);
};
} // namespace demomend
