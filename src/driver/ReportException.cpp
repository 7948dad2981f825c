#include "driver/ReportException.h"

#include "console/Console.h"

#include <cstdio>

namespace demomend
{
void ReportException(const std::exception& e)
{
	try
	{
		cc::Err << cc::Red << cc::Bold << cc::Visible{ e.what() } << cc::ResetEndl;
	}
	catch (...)
	{
		// The console itself failed; the message must still get out.
		std::fprintf(stderr, "%s\n", e.what());
	}
}
} // namespace demomend
