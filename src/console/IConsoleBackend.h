#pragma once

#include <cstdio>
#include <string_view>

namespace demomend
{
namespace cc
{
	// Writes the bytes of one flush to a C stream, rendering the escape
	// sequences (ESC '[' ... 'm') found between the text runs. Failures are
	// reported by exceptions; text before a failing escape is already written.
	class IConsoleBackend
	{
	public:
		virtual ~IConsoleBackend() = default;

		// Called, with the flush mutex held, whenever a console stream is
		// constructed: a back end that must know the console's state before
		// any text is written reads it here.
		virtual void OnStreamConstructed() {}

		virtual void Write(std::FILE* stream, std::string_view bytes) = 0;
	};

	// The back end every console stream flushes through. Until the program
	// installs one, everything printed is dropped: a program that uses the
	// library sees nothing of its output unless it asks for it. The tool
	// installs StandardConsoleBackend(); tests install their own.
	IConsoleBackend& GetConsoleBackend();

	// Replaces the back end; returns the previous one (nullptr means none:
	// the output is dropped). The caller keeps ownership of what it installs.
	IConsoleBackend* SetConsoleBackend(IConsoleBackend* backend);

	// The back end of the platform's console and the standard streams:
	// colours on a terminal, plain text where a stream is no terminal.
	IConsoleBackend& StandardConsoleBackend();

	// Sends the flushes of the calling thread's console streams to `backend`
	// instead of the shared one, without the flush mutex and without flushing
	// the C stream (the back end owns the text from then on); nullptr restores
	// the shared back end. Returns the previous one. A thread that runs a
	// pass of a batch captures its output this way.
	IConsoleBackend* SetThreadConsoleBackend(IConsoleBackend* backend);
	// The calling thread's own back end, or nullptr.
	IConsoleBackend* GetThreadConsoleBackend();

	// Writes text to the C stream through the shared back end under the flush
	// mutex and flushes the stream, as every console flush does (a failure
	// stops the printing to that stream: see PrintingStatus).
	void WriteToConsole(std::FILE* stream, std::string_view bytes);
	// The same with the flush mutex already held, the status line left as it is.
	void WriteToConsoleLocked(std::FILE* stream, std::string_view bytes);
}
} // namespace demomend
