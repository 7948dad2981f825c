#pragma once

#include <cstdio>
#include <string_view>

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

	// The back end every console stream flushes through. The default is
	// chosen for the platform; tests install their own.
	IConsoleBackend& GetConsoleBackend();

	// Replaces the back end; returns the previous one (nullptr means the
	// platform default). The caller keeps ownership of what it installs.
	IConsoleBackend* SetConsoleBackend(IConsoleBackend* backend);
}
