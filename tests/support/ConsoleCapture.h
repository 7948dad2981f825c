#pragma once

#include "console/Console.h"
#include "console/EscapeSequences.h"
#include "console/IConsoleBackend.h"

#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace demomend;

// Installs itself as the console back end for its lifetime and records every
// flush, per C stream, with its escape sequences. Reading the text (all but
// Flushes()) first flushes this thread's cc::Out, so that text left without a
// line end is seen too; so does the end of the capture, so that such text
// never reaches the next test.
class ConsoleCapture : public cc::IConsoleBackend
{
public:
	ConsoleCapture() { m_Previous = cc::SetConsoleBackend(this); }
	~ConsoleCapture() override
	{
		cc::Out.flush();
		cc::SetConsoleBackend(m_Previous);
	}
	ConsoleCapture(const ConsoleCapture&) = delete;
	ConsoleCapture& operator=(const ConsoleCapture&) = delete;

	// A flush with no text is not recorded.
	void Write(std::FILE* stream, std::string_view bytes) override
	{
		if (bytes.empty())
			return;
		std::lock_guard lock(m_Mutex);
		m_Flushes.push_back({ stream, std::string(bytes) });
	}

	struct Flush
	{
		std::FILE* m_Stream;
		std::string m_Bytes;
	};

	// The flushes so far, as the back end saw them.
	std::vector<Flush> Flushes() const
	{
		std::lock_guard lock(m_Mutex);
		return m_Flushes;
	}

	// Everything written to the stream, escapes included.
	std::string Raw(std::FILE* stream = stdout) const
	{
		std::string out;
		for (const Flush& f : Written())
			if (f.m_Stream == stream)
				out += f.m_Bytes;
		return out;
	}

	std::string Out() const { return cc::StripEscapes(Raw(stdout)); }
	std::string Err() const { return cc::StripEscapes(Raw(stderr)); }

	// Everything written to either stream, in order, escapes included.
	std::string All() const
	{
		std::string out;
		for (const Flush& f : Written())
			out += f.m_Bytes;
		return out;
	}

	// All() without its escapes.
	std::string Text() const { return cc::StripEscapes(All()); }

	// Text() as lines, without their line ends.
	std::vector<std::string> Lines() const
	{
		std::vector<std::string> lines;
		std::istringstream in(Text());
		for (std::string line; std::getline(in, line);)
			lines.push_back(line);
		return lines;
	}

	void Clear()
	{
		std::lock_guard lock(m_Mutex);
		m_Flushes.clear();
	}

private:
	std::vector<Flush> Written() const
	{
		cc::Out.flush();
		return Flushes();
	}

	mutable std::mutex m_Mutex;
	std::vector<Flush> m_Flushes;
	cc::IConsoleBackend* m_Previous = nullptr;
};
