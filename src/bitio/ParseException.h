#pragma once

#include "bitio/MalformedDemo.h"

#include <string>

namespace demomend
{
// The malformed data that the decoders find by checking it: values that no
// valid recording holds, references to things that do not exist, counts the
// stream cannot back, budgets exceeded.
class ParseException : public MalformedDemo
{
public:
	explicit ParseException(const std::string& what);
	explicit ParseException(const char* what);
};
} // namespace demomend
