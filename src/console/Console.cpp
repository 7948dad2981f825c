#include "console/Console.h"

#include "console/TerminalConsoleBackend.h"
#include "console/WindowsConsoleBackend.h"
#include "console/WindowsConsoleOperations.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(__MINGW32__)
// With mingw-w64's posix threads, the storage of thread_local variables and
// the destructors of thread_local objects are both released by thread-specific
// keys when a thread ends, the earlier key first. The storage's key is made at
// the first use of any thread_local, so an ending thread would free its
// console streams (and every other thread_local object) before destroying
// them, and corrupt the heap. Registering a thread exit destructor before any
// thread_local is used makes the destructors' key the earlier one: they run
// while their storage is still there.
extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dsoHandle);
extern "C" void* __dso_handle;

namespace
{
	void NothingToDestroy(void*) {}

	struct ThreadExitOrder
	{
		ThreadExitOrder() { __cxa_thread_atexit(NothingToDestroy, nullptr, &__dso_handle); }
	};
	// Before every static initializer of normal priority, any of which may use
	// a thread_local.
	__attribute__((init_priority(101))) ThreadExitOrder s_ThreadExitOrder;
}
#endif

namespace demomend
{
namespace cc
{
	thread_local CommonConsoleStream Out(stdout);
	thread_local CommonConsoleStream Err(stderr);
	thread_local DebuggerStream Debug;

	namespace
	{
		IConsoleBackend* s_Backend = nullptr; // guarded by the flush mutex

		class NullConsoleBackend final : public IConsoleBackend
		{
		public:
			void Write(std::FILE*, std::string_view) override {}
		};

		IConsoleBackend& DefaultBackend()
		{
			static NullConsoleBackend s_Default;
			return s_Default;
		}
	}

	IConsoleBackend& StandardConsoleBackend()
	{
#if defined(_WIN32)
		// The Windows console does not interpret escapes: render them.
		static WindowsConsoleOperations s_Console;
		static WindowsConsoleBackend s_Standard(s_Console);
#else
		static TerminalConsoleBackend s_Standard;
#endif
		return s_Standard;
	}

	IConsoleBackend& GetConsoleBackend()
	{
		// Called by the flushes, which hold the flush mutex.
		return s_Backend ? *s_Backend : DefaultBackend();
	}

	IConsoleBackend* SetConsoleBackend(IConsoleBackend* backend)
	{
		IConsoleBackend* previous;
		{
			std::lock_guard lock(GetFlushMutex());
			previous = s_Backend;
			s_Backend = backend;
		}
		ResetPrintingStatus();
		return previous;
	}

	namespace
	{
		thread_local IConsoleBackend* t_ThreadBackend = nullptr;
	}

	IConsoleBackend* SetThreadConsoleBackend(IConsoleBackend* backend)
	{
		IConsoleBackend* previous = t_ThreadBackend;
		t_ThreadBackend = backend;
		return previous;
	}

	IConsoleBackend* GetThreadConsoleBackend()
	{
		return t_ThreadBackend;
	}

	std::ostream& operator<<(std::ostream& os, Visible text)
	{
		std::string visible;
		visible.reserve(text.m_Text.size());
		AppendVisible(visible, text.m_Text);
		return os << visible;
	}

	void PrepareStandardStreams()
	{
#if !defined(_WIN32)
		std::signal(SIGPIPE, SIG_IGN);
		for (int fd = 0; fd <= 2; ++fd)
		{
			if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
				continue;
			// The lowest free descriptor, which is this one.
			if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
				continue;
			if (fd == 1)
				SetPrintingGone(stdout);
			else if (fd == 2)
				SetPrintingGone(stderr);
		}
#endif
	}

	std::ostream& Red(std::ostream& os) { return CommonConsoleStream::WriteEscape(os, "\x1b[91m"); }
	std::ostream& Green(std::ostream& os) { return CommonConsoleStream::WriteEscape(os, "\x1b[92m"); }
	std::ostream& Yellow(std::ostream& os) { return CommonConsoleStream::WriteEscape(os, "\x1b[93m"); }
	std::ostream& Magenta(std::ostream& os) { return CommonConsoleStream::WriteEscape(os, "\x1b[95m"); }
	std::ostream& Cyan(std::ostream& os) { return CommonConsoleStream::WriteEscape(os, "\x1b[96m"); }
	std::ostream& Bold(std::ostream& os) { return CommonConsoleStream::WriteEscape(os, "\x1b[1m"); }
	std::ostream& Reset(std::ostream& os) { return CommonConsoleStream::WriteEscape(os, "\x1b[0m"); }

	std::ostream& ResetEndl(std::ostream& os)
	{
		CommonConsoleStream::WriteEscape(os, "\x1b[0m");
		return os.put('\n').flush();
	}
}
} // namespace demomend
