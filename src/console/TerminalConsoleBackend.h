#pragma once

#include "console/IConsoleBackend.h"

namespace demomend
{
namespace cc
{
	// Back end for terminals that interpret ANSI escapes themselves: on a
	// terminal the bytes go through unchanged; on anything else (a file, a
	// pipe) the escape sequences are left out so that logs stay plain text.
	class TerminalConsoleBackend final : public IConsoleBackend
	{
	public:
		void Write(std::FILE* stream, std::string_view bytes) override;

		// Whether the stream is a terminal; decided once for standard output
		// and standard error.
		static bool IsTerminal(std::FILE* stream);
	};
}
} // namespace demomend
