#pragma once

#include <cstdio>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace demomend
{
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

	// While set, what is printed on standard output (cc::Out) goes to
	// standard error instead: standard output then carries the tool's data
	// (an export written there). Set before any thread prints.
	void SetOutputToStandardError(bool toError);

	// An output stream that collects text in memory and hands it to the console
	// back end, together with its C stream, when flushed. A flush never
	// raises: see PrintingStatus.
	//
	// Text inserted into the stream is text, never a command to the
	// terminal: every control character in it but the line feed and the tab
	// (bytes below 0x20, and 0x7F) is kept as a visible escape such as
	// "\x1B". Only WriteEscape, which the colour manipulators use, puts an
	// escape sequence into the stream, so that the back end (and the escape
	// stripper of output that is not a terminal) only ever sees the
	// program's own.
	class CommonConsoleStream : public std::ostream
	{
	public:
		explicit CommonConsoleStream(std::FILE* stream);
		CommonConsoleStream(const CommonConsoleStream&) = delete;
		CommonConsoleStream& operator=(const CommonConsoleStream&) = delete;

		// Inserts an escape sequence as it is into a console stream; into any
		// other stream, as text.
		static std::ostream& WriteEscape(std::ostream& os, std::string_view escape);

	private:
		class Buffer : public std::streambuf
		{
		public:
			explicit Buffer(std::FILE* stream) : m_Stream(stream) { setp(m_Chunk, m_Chunk + sizeof(m_Chunk)); }
			void AppendRaw(std::string_view bytes)
			{
				Drain();
				m_Text.append(bytes);
			}

		protected:
			int_type overflow(int_type c) override;
			std::streamsize xsputn(const char* s, std::streamsize n) override;
			int sync() override;

		private:
			// Moves the characters put into m_Chunk to m_Text, escaped.
			void Drain();
			void AppendText(std::string_view text);

			std::FILE* m_Stream;
			std::string m_Text;
			// Single characters (numbers, chars) are put here first, so that
			// each does not cost a call of overflow.
			char m_Chunk[256];
		};

		Buffer m_Buffer;
	};

	// Appends the text with every control character but the tab (bytes below
	// 0x20, and 0x7F) as a visible escape such as "\x1B"; other bytes,
	// UTF-8 included, as they are.
	void AppendVisible(std::string& out, std::string_view text);
}
} // namespace demomend
