#pragma once

#include "console/EscapeSequences.h"
#include "console/IConsoleBackend.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// Installs itself as the console back end for its lifetime and records every
// flush, per C stream, with its escape sequences.
class ConsoleCapture : public cc::IConsoleBackend
{
public:
	ConsoleCapture() { m_Previous = cc::SetConsoleBackend(this); }
	~ConsoleCapture() override { cc::SetConsoleBackend(m_Previous); }
	ConsoleCapture(const ConsoleCapture&) = delete;
	ConsoleCapture& operator=(const ConsoleCapture&) = delete;

	void Write(std::FILE* stream, std::string_view bytes) override
	{
		std::lock_guard lock(m_Mutex);
		m_Flushes.push_back({ stream, std::string(bytes) });
	}

	struct Flush
	{
		std::FILE* m_Stream;
		std::string m_Bytes;
	};

	std::vector<Flush> Flushes() const
	{
		std::lock_guard lock(m_Mutex);
		return m_Flushes;
	}

	// Everything written to the stream, escapes included.
	std::string Raw(std::FILE* stream = stdout) const
	{
		std::string out;
		for (const Flush& f : Flushes())
			if (f.m_Stream == stream)
				out += f.m_Bytes;
		return out;
	}

	std::string Out() const { return cc::StripEscapes(Raw(stdout)); }
	std::string Err() const { return cc::StripEscapes(Raw(stderr)); }

	void Clear()
	{
		std::lock_guard lock(m_Mutex);
		m_Flushes.clear();
	}

private:
	mutable std::mutex m_Mutex;
	std::vector<Flush> m_Flushes;
	cc::IConsoleBackend* m_Previous = nullptr;
};
