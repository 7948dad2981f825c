#include "console/TerminalConsoleBackend.h"

#include "console/EscapeSequences.h"

#include <stdexcept>

#if defined(_WIN32)
#include <io.h>
#define DEMOMEND_ISATTY _isatty
#define DEMOMEND_FILENO _fileno
#else
#include <unistd.h>
#define DEMOMEND_ISATTY isatty
#define DEMOMEND_FILENO fileno
#endif

namespace demomend
{
namespace cc
{
	namespace
	{
		bool CheckTerminal(std::FILE* stream)
		{
			const int fd = DEMOMEND_FILENO(stream);
			return fd >= 0 && DEMOMEND_ISATTY(fd) != 0;
		}

		void WriteAll(std::FILE* stream, std::string_view bytes)
		{
			if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
				throw std::runtime_error("Failed to write to console stream");
		}
	}

	bool TerminalConsoleBackend::IsTerminal(std::FILE* stream)
	{
		// The standard streams are asked once; every line is flushed on its
		// own, so this saves a system call per line of trace output.
		if (stream == stdout)
		{
			static const bool s_IsTerminal = CheckTerminal(stdout);
			return s_IsTerminal;
		}
		if (stream == stderr)
		{
			static const bool s_IsTerminal = CheckTerminal(stderr);
			return s_IsTerminal;
		}
		return CheckTerminal(stream);
	}

	void TerminalConsoleBackend::Write(std::FILE* stream, std::string_view bytes)
	{
		if (bytes.empty())
			return;

		if (IsTerminal(stream))
			WriteAll(stream, bytes);
		else
			WriteAll(stream, StripEscapes(bytes));
	}
}
} // namespace demomend
