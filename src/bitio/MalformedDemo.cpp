/*
 * Hands the message to std::runtime_error and leaves every Location field empty.
 */
#include "bitio/MalformedDemo.h"

namespace demomend
{
MalformedDemo::MalformedDemo(const std::string& what) : std::runtime_error(what) {}
MalformedDemo::MalformedDemo(const char* what) : std::runtime_error(what) {}
} // namespace demomend
