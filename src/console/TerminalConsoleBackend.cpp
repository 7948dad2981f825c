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

namespace cc
{
	bool TerminalConsoleBackend::IsTerminal(std::FILE* stream)
	{
		const int fd = DEMOMEND_FILENO(stream);
		return fd >= 0 && DEMOMEND_ISATTY(fd) != 0;
	}

	void TerminalConsoleBackend::Write(std::FILE* stream, std::string_view bytes)
	{
		if (bytes.empty())
			return;

		if (IsTerminal(stream))
		{
			std::fwrite(bytes.data(), 1, bytes.size(), stream);
		}
		else
		{
			const std::string plain = StripEscapes(bytes);
			std::fwrite(plain.data(), 1, plain.size(), stream);
		}
	}
}
