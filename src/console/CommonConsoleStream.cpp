#include "console/CommonConsoleStream.h"

#include "console/IConsoleBackend.h"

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

	int CommonConsoleStream::Buffer::sync()
	{
		std::lock_guard lock(GetFlushMutex());

		// Take the text out first so that a failing back end does not leave it
		// buffered for the next flush.
		const std::string text = str();
		str(std::string());

		if (FindStatus(m_Stream))
			return 0; // printing to this stream has stopped

		errno = 0;
		bool ok = false;
		try
		{
			GetConsoleBackend().Write(m_Stream, text);
			ok = std::fflush(m_Stream) == 0;
		}
		catch (const std::exception&)
		{
		}
		if (!ok)
		{
			const int error = errno;
			SetStatus(m_Stream, { error == EPIPE ? PrintingState::Gone : PrintingState::Failed, error });
			std::clearerr(m_Stream);
		}
		return 0;
	}
}
