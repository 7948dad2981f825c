#pragma once

#include <exception>

namespace demomend
{
// Prints the message of an exception that ended a pass, in red on cc::Err;
// if the console itself fails, straight to standard error.
void ReportException(const std::exception& e);
} // namespace demomend
