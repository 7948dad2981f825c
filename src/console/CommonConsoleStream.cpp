#include "console/CommonConsoleStream.h"

#include "console/IConsoleBackend.h"

#include <stdexcept>
#include <string>

namespace cc
{
	std::mutex& GetFlushMutex()
	{
		static std::mutex s_Mutex;
		return s_Mutex;
	}

	CommonConsoleStream::CommonConsoleStream(std::FILE* stream)
		: std::ostream(nullptr), m_Buffer(stream)
	{
		rdbuf(&m_Buffer);
		// Errors raised by the back end during a flush reach the code that flushed.
		exceptions(std::ios::badbit);

		std::lock_guard lock(GetFlushMutex());
		GetConsoleBackend().OnStreamConstructed();
	}

	int CommonConsoleStream::Buffer::sync()
	{
		std::lock_guard lock(GetFlushMutex());

		// Take the text out first so that a failing back end does not leave it
		// buffered for the next flush.
		const std::string text = str();
		str(std::string());

		GetConsoleBackend().Write(m_Stream, text);

		if (std::fflush(m_Stream) != 0)
			throw std::runtime_error("Failed to flush stream");

		return 0;
	}
}
