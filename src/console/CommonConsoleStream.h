#pragma once

#include <cstdio>
#include <mutex>
#include <ostream>
#include <sstream>

namespace cc
{
	// The one mutex that every flush of every console stream holds while it
	// writes, so that the text of one flush is never interleaved with another.
	std::mutex& GetFlushMutex();

	// An output stream that collects text in memory and hands it to the console
	// back end, together with its C stream, when flushed.
	class CommonConsoleStream : public std::ostream
	{
	public:
		explicit CommonConsoleStream(std::FILE* stream);
		CommonConsoleStream(const CommonConsoleStream&) = delete;
		CommonConsoleStream& operator=(const CommonConsoleStream&) = delete;

	private:
		class Buffer : public std::stringbuf
		{
		public:
			explicit Buffer(std::FILE* stream) : m_Stream(stream) {}

		protected:
			int sync() override;

		private:
			std::FILE* m_Stream;
		};

		Buffer m_Buffer;
	};
}
