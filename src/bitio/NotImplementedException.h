#pragma once

#include "bitio/MalformedDemo.h"

#include <string>

namespace demomend
{
// A feature of the format that this system does not decode: for a caller,
// a demo it cannot read like any other malformed one.
// The message is "not implemented: " followed by the text given.
class NotImplementedException : public MalformedDemo
{
public:
	explicit NotImplementedException(const std::string& what);
};
} // namespace demomend
