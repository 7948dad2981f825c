#include "console/CommonConsoleStream.h"

#include "console/IConsoleBackend.h"
#include "console/StatusLine.h"

#include <cerrno>
#include <exception>
#include <string>
#include <vector>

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

	CommonConsoleStream::CommonConsoleStream(std::FILE* stream)
		: std::ostream(nullptr), m_Buffer(stream)
	{
		rdbuf(&m_Buffer);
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
		if (auto* buffer = dynamic_cast<Buffer*>(os.rdbuf()))
			buffer->AppendRaw(escape);
		else
			os << escape;
		return os;
	}

	CommonConsoleStream::Buffer::int_type CommonConsoleStream::Buffer::overflow(int_type c)
	{
		if (traits_type::eq_int_type(c, traits_type::eof()))
			return traits_type::not_eof(c);
		const auto byte = static_cast<unsigned char>(traits_type::to_char_type(c));
		if (IsControl(byte) && !KeptInStream(byte))
			AppendEscaped(m_Text, byte);
		else
			m_Text.push_back(static_cast<char>(byte));
		return c;
	}

	std::streamsize CommonConsoleStream::Buffer::xsputn(const char* s, std::streamsize n)
	{
		const std::string_view text(s, static_cast<size_t>(n));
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

	int CommonConsoleStream::Buffer::sync()
	{
		// Take the text out first so that a failing back end does not leave it
		// buffered for the next flush.
		std::string text;
		text.swap(m_Text);

		if (IConsoleBackend* own = GetThreadConsoleBackend())
			own->Write(m_Stream, text);
		else
			WriteToConsole(m_Stream, text);
		return 0;
	}
}
