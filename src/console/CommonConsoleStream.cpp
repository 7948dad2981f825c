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

	void WriteToConsole(std::FILE* stream, std::string_view bytes)
	{
		std::lock_guard lock(GetFlushMutex());

		GetConsoleBackend().Write(stream, bytes);

		if (std::fflush(stream) != 0)
			throw std::runtime_error("Failed to flush stream");
	}

	int CommonConsoleStream::Buffer::sync()
	{
		// Take the text out first so that a failing back end does not leave it
		// buffered for the next flush.
		const std::string text = str();
		str(std::string());

		if (IConsoleBackend* own = GetThreadConsoleBackend())
			own->Write(m_Stream, text);
		else
			WriteToConsole(m_Stream, text);

		return 0;
	}
}
