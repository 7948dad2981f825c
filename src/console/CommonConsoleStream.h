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

	// What became of the printing to a C stream. Printing is secondary to the
	// work: the first failure of a flush (the back end's or fflush's) stops
	// the printing to that stream, silently, and is kept here for the end of
	// the program. Gone: the reader went away (EPIPE) or the stream was
	// closed from the start; Failed: any other error (a full disk, an I/O
	// error), with its errno (0 when the back end gave none).
	enum class PrintingState
	{
		Working,
		Gone,
		Failed,
	};
	struct PrintingStatus
	{
		PrintingState m_State = PrintingState::Working;
		int m_Error = 0;
	};
	PrintingStatus GetPrintingStatus(std::FILE* stream);
	// Records a stream as gone before anything was printed (a standard stream
	// that was closed when the program started).
	void SetPrintingGone(std::FILE* stream);
	// Every stream works again (a new back end starts afresh).
	void ResetPrintingStatus();

	// An output stream that collects text in memory and hands it to the console
	// back end, together with its C stream, when flushed. A flush never
	// raises: see PrintingStatus.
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
