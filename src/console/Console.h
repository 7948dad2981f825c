#pragma once

#include "console/CommonConsoleStream.h"
#include "console/DebuggerStream.h"

#include <ostream>
#include <string_view>

namespace demomend
{
namespace cc
{
	// Per-thread console streams: standard output, standard error and the
	// debugger. Text reaches the console only when a stream is flushed.
	extern thread_local CommonConsoleStream Out;
	extern thread_local CommonConsoleStream Err;
	extern thread_local DebuggerStream Debug;

	// Colour manipulators: each inserts one select-graphic-rendition escape.
	std::ostream& Red(std::ostream& os);
	std::ostream& Green(std::ostream& os);
	std::ostream& Yellow(std::ostream& os);
	std::ostream& Magenta(std::ostream& os);
	std::ostream& Cyan(std::ostream& os);
	std::ostream& Bold(std::ostream& os);
	std::ostream& Reset(std::ostream& os);
	// Reset, a line feed and a flush: the end of every coloured line.
	std::ostream& ResetEndl(std::ostream& os);

	// Text that comes from a file, for insertion into any stream: every
	// control character in it but the tab, the line feed included, is
	// inserted as a visible escape such as "\x1B" (see AppendVisible).
	struct Visible
	{
		std::string_view m_Text;
	};
	std::ostream& operator<<(std::ostream& os, Visible text);

	// Makes the standard streams safe to print to, before anything is
	// opened: a standard stream closed when the program started is marked
	// gone and its descriptor taken by the null device, so that no file
	// opened later lands on it and receives the printing; a reader that goes
	// away makes a write fail with EPIPE instead of ending the process with
	// SIGPIPE.
	void PrepareStandardStreams();
}
} // namespace demomend
