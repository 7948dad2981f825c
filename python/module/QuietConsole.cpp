/*
 * Swaps the calling thread's console backend for its own lifetime; instances must end in reverse
 * order, on the thread that made them.
 */
#include "QuietConsole.h"

#include "console/Console.h"
#include "console/EscapeSequences.h"

namespace demomend::python
{
QuietConsole::QuietConsole(std::string* capture)
	: m_Capture(capture), m_Previous(cc::SetThreadConsoleBackend(this))
{
}

QuietConsole::~QuietConsole()
{
	cc::SetThreadConsoleBackend(m_Previous);
}

void QuietConsole::Write(std::FILE*, std::string_view bytes)
{
	if (m_Capture)
		*m_Capture += cc::StripEscapes(bytes);
}
} // namespace demomend::python
