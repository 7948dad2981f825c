#pragma once

#include "console/Console.h"
#include "console/EscapeSequences.h"
#include "console/IConsoleBackend.h"

#include <cstdio>
#include <string>

// Collects what the console streams flush to standard output while it lives.
class CaptureOut : public cc::IConsoleBackend
{
public:
	CaptureOut() { m_Previous = cc::SetConsoleBackend(this); }
	~CaptureOut() override
	{
		cc::Out.flush();
		cc::SetConsoleBackend(m_Previous);
	}

	void Write(std::FILE* stream, std::string_view bytes) override
	{
		if (stream == stdout)
			m_Text.append(bytes);
	}

	// Everything flushed so far, with its escape sequences.
	const std::string& Raw()
	{
		cc::Out.flush();
		return m_Text;
	}
	// The same without escape sequences.
	std::string Text() { return cc::StripEscapes(Raw()); }

private:
	cc::IConsoleBackend* m_Previous = nullptr;
	std::string m_Text;
};

// Sets a print flag for one scope.
class ScopedFlag
{
public:
	explicit ScopedFlag(bool& flag, bool value = true) : m_Flag(flag), m_Old(flag) { m_Flag = value; }
	~ScopedFlag() { m_Flag = m_Old; }
	ScopedFlag(const ScopedFlag&) = delete;
	ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
	bool& m_Flag;
	bool m_Old;
};
