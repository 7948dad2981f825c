#include "console/StatusLine.h"

#include "console/CommonConsoleStream.h"
#include "console/IConsoleBackend.h"
#include "console/TerminalConsoleBackend.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#if !defined(_WIN32)
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace demomend
{
namespace cc
{
	namespace
	{
		// Columns the status line covers now; guarded by the flush mutex.
		size_t s_Shown = 0;

		void WriteLocked(const std::string& text)
		{
			WriteToConsoleLocked(stderr, text);
		}
	}

	bool StatusLine::IsAvailable()
	{
		return TerminalConsoleBackend::IsTerminal(stderr);
	}

	size_t StatusLine::Width()
	{
#if !defined(_WIN32)
		winsize size{};
		if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
			return size.ws_col;
#endif
		return 80;
	}

	void StatusLine::Show(std::string_view text)
	{
		// The last column stays free: a line that fills it would wrap on
		// some terminals.
		text = text.substr(0, Width() - 1);
		std::lock_guard lock(GetFlushMutex());
		std::string line = "\r";
		line.append(text);
		if (s_Shown > text.size())
			line.append(s_Shown - text.size(), ' ');
		WriteLocked(line);
		s_Shown = std::max(s_Shown, text.size());
	}

	void StatusLine::Clear()
	{
		std::lock_guard lock(GetFlushMutex());
		EraseLocked();
	}

	void StatusLine::EraseLocked()
	{
		if (s_Shown == 0)
			return;
		const size_t columns = s_Shown;
		s_Shown = 0;
		WriteLocked("\r" + std::string(columns, ' ') + "\r");
	}
}
} // namespace demomend
