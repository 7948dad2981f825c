#include "console/CommonConsoleStream.h"

#include "console/IConsoleBackend.h"
#include "console/StatusLine.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <string>
#include <vector>

namespace demomend
{
namespace cc
{
	std::mutex& GetFlushMutex()
	{
		static std::mutex s_Mutex;
		return s_Mutex;
	}

	namespace
	{
		struct StreamStatus
		{
			std::FILE* m_Stream;
			PrintingStatus m_Status;
		};

		// The streams that failed, guarded by the flush mutex.
		std::vector<StreamStatus>& FailedStreams()
		{
			static std::vector<StreamStatus> s_Failed;
			return s_Failed;
		}

		PrintingStatus* FindStatus(std::FILE* stream)
		{
			for (StreamStatus& s : FailedStreams())
			{
				if (s.m_Stream == stream)
					return &s.m_Status;
			}
			return nullptr;
		}

		void SetStatus(std::FILE* stream, PrintingStatus status)
		{
			if (PrintingStatus* found = FindStatus(stream))
				*found = status;
			else
				FailedStreams().push_back({ stream, status });
		}
	}

	PrintingStatus GetPrintingStatus(std::FILE* stream)
	{
		std::lock_guard lock(GetFlushMutex());
		const PrintingStatus* found = FindStatus(stream);
		return found ? *found : PrintingStatus{};
	}

	void SetPrintingGone(std::FILE* stream)
	{
		std::lock_guard lock(GetFlushMutex());
		SetStatus(stream, { PrintingState::Gone, 0 });
	}

	void ResetPrintingStatus()
	{
		std::lock_guard lock(GetFlushMutex());
		FailedStreams().clear();
	}

	namespace
	{
		// The slot of a stream's pword where a console stream keeps its own
		// buffer: a manipulator finds out whether it writes to a console
		// stream without a dynamic_cast on every colour change.
		int ConsoleBufferSlot()
		{
			static const int s_Slot = std::ios_base::xalloc();
			return s_Slot;
		}
	}

	CommonConsoleStream::CommonConsoleStream(std::FILE* stream)
		: std::ostream(nullptr), m_Buffer(stream)
	{
		rdbuf(&m_Buffer);
		pword(ConsoleBufferSlot()) = &m_Buffer;
		// Errors raised by the back end during a flush reach the code that flushed.
		exceptions(std::ios::badbit);

		std::lock_guard lock(GetFlushMutex());
		GetConsoleBackend().OnStreamConstructed();
	}

	namespace
	{
		bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

		void AppendEscaped(std::string& out, unsigned char c)
		{
			static constexpr char Hex[] = "0123456789ABCDEF";
			const char escaped[4] = { '\\', 'x', Hex[c >> 4], Hex[c & 15] };
			out.append(escaped, sizeof(escaped));
		}

		// Line feeds and tabs are the program's own layout.
		bool KeptInStream(unsigned char c) { return c == '\n' || c == '\t'; }
	}

	void AppendVisible(std::string& out, std::string_view text)
	{
		for (const char ch : text)
		{
			const auto c = static_cast<unsigned char>(ch);
			if (IsControl(c) && c != '\t')
				AppendEscaped(out, c);
			else
				out.push_back(ch);
		}
	}

	std::ostream& CommonConsoleStream::WriteEscape(std::ostream& os, std::string_view escape)
	{
		// A console stream whose buffer was not replaced.
		if (void* own = os.pword(ConsoleBufferSlot()); own && own == os.rdbuf())
			static_cast<Buffer*>(own)->AppendRaw(escape);
		else
			os << escape;
		return os;
	}

	void CommonConsoleStream::Buffer::AppendText(std::string_view text)
	{
		size_t start = 0;
		for (size_t i = 0; i < text.size(); ++i)
		{
			const auto byte = static_cast<unsigned char>(text[i]);
			if (!IsControl(byte) || KeptInStream(byte))
				continue;
			m_Text.append(text.substr(start, i - start));
			AppendEscaped(m_Text, byte);
			start = i + 1;
		}
		m_Text.append(text.substr(start));
	}

	void CommonConsoleStream::Buffer::Drain()
	{
		if (pptr() != pbase())
			AppendText(std::string_view(pbase(), static_cast<size_t>(pptr() - pbase())));
		setp(m_Chunk, m_Chunk + sizeof(m_Chunk));
	}

	CommonConsoleStream::Buffer::int_type CommonConsoleStream::Buffer::overflow(int_type c)
	{
		Drain();
		if (traits_type::eq_int_type(c, traits_type::eof()))
			return traits_type::not_eof(c);
		*pptr() = traits_type::to_char_type(c);
		pbump(1);
		return c;
	}

	std::streamsize CommonConsoleStream::Buffer::xsputn(const char* s, std::streamsize n)
	{
		Drain();
		AppendText(std::string_view(s, static_cast<size_t>(n)));
		return n;
	}

	void WriteToConsole(std::FILE* stream, std::string_view bytes)
	{
		std::lock_guard lock(GetFlushMutex());
		// The status line goes before any text, on whichever stream.
		if (!bytes.empty())
			StatusLine::EraseLocked();
		WriteToConsoleLocked(stream, bytes);
	}

	void WriteToConsoleLocked(std::FILE* stream, std::string_view bytes)
	{
		if (FindStatus(stream))
			return; // printing to this stream has stopped

		errno = 0;
		bool ok = false;
		try
		{
			GetConsoleBackend().Write(stream, bytes);
			ok = std::fflush(stream) == 0;
		}
		catch (const std::exception&)
		{
		}
		if (!ok)
		{
			const int error = errno;
			SetStatus(stream, { error == EPIPE ? PrintingState::Gone : PrintingState::Failed, error });
			std::clearerr(stream);
		}
	}

	namespace
	{
		std::atomic<bool> s_OutputToError{ false };
	}

	void SetOutputToStandardError(bool toError)
	{
		s_OutputToError.store(toError, std::memory_order_relaxed);
	}

	int CommonConsoleStream::Buffer::sync()
	{
		// Take the text out first so that a failing back end does not leave it
		// buffered for the next flush.
		Drain();
		std::string text;
		text.swap(m_Text);

		std::FILE* stream = m_Stream;
		if (stream == stdout && s_OutputToError.load(std::memory_order_relaxed))
			stream = stderr;
		if (IConsoleBackend* own = GetThreadConsoleBackend())
			own->Write(stream, text);
		else
			WriteToConsole(stream, text);
		return 0;
	}
}
} // namespace demomend
