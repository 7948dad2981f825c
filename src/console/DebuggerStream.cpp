/*
 * Collects text in memory and, on each flush, sends it without escapes to the debugger.
 */
#include "console/DebuggerStream.h"

#include "console/CommonConsoleStream.h"
#include "console/EscapeSequences.h"

#include <mutex>
#include <string>

namespace demomend
{
#if defined(_WIN32)
extern "C" __declspec(dllimport) void __stdcall OutputDebugStringA(const char* text);
#endif

namespace cc
{
	DebuggerStream::DebuggerStream() : std::ostream(nullptr)
	{
		rdbuf(&m_Buffer);
	}

	int DebuggerStream::Buffer::sync()
	{
		std::lock_guard lock(GetFlushMutex());
		const std::string plain = StripEscapes(str());
#if defined(_WIN32)
		OutputDebugStringA(plain.c_str());
#else
		(void)plain;
#endif
		// The buffer is emptied here, or the next flush would send the same text again.
		str(std::string());
		return 0;
	}
}
} // namespace demomend
