#include "console/Console.h"
#include "console/EscapeSequences.h"
#include "console/TerminalConsoleBackend.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace demomend;

TEST(Console, ManipulatorsInsertTheirEscapes)
{
	ConsoleCapture capture;
	cc::Out << cc::Red << cc::Bold << "error" << cc::ResetEndl;
	cc::Out << cc::Green << 'g' << cc::Yellow << 'y' << cc::Magenta << 'm' << cc::Cyan << 'c' << cc::Reset << std::endl;
	EXPECT_EQ(capture.Raw(stdout),
		"\x1b[91m\x1b[1merror\x1b[0m\n"
		"\x1b[92mg\x1b[93my\x1b[95mm\x1b[96mc\x1b[0m\n");
	cc::Err << "to stderr" << cc::ResetEndl;
	EXPECT_EQ(capture.Raw(stderr), "to stderr\x1b[0m\n");
}

TEST(Console, TextAppearsOnlyAtAFlush)
{
	ConsoleCapture capture;
	cc::Out << "part one, ";
	EXPECT_TRUE(capture.Flushes().empty());
	cc::Out << "part two" << cc::ResetEndl;
	ASSERT_EQ(capture.Flushes().size(), 1u);
	EXPECT_EQ(capture.Out(), "part one, part two\n");
}

TEST(Console, StripEscapes)
{
	struct Case
	{
		const char* in;
		const char* out;
	};
	const Case cases[] = {
		{ "plain", "plain" },
		{ "\x1b[91m\x1b[1mred\x1b[0m\n", "red\n" },
		{ "a\x1b[95mb\x1b[0mc", "abc" },
		{ "cut \x1b[9", "cut " }, // an escape without its end is left out too
		{ "", "" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(cc::StripEscapes(c.in), c.out) << c.in;
}

// Text inserted into a console stream never commands the terminal: its
// control characters arrive as visible escapes, and only the manipulators
// put escape sequences into the stream. cc::Visible makes line feeds
// visible too, for text from a file in any stream.
TEST(Console, ControlCharactersInTextArePrintedVisibly)
{
	struct Case
	{
		const char* name;
		std::string text;
		std::string printed; // inserted into cc::Out
		std::string visible; // through cc::Visible
	};
	const Case cases[] = {
		{ "plain", "plain", "plain", "plain" },
		{ "an escape sequence", "\x1b]0;title\x07\x1b[2J", "\\x1B]0;title\\x07\\x1B[2J",
			"\\x1B]0;title\\x07\\x1B[2J" },
		{ "every other control character", std::string("\x00\x01\r\x1f\x7f", 5), "\\x00\\x01\\x0D\\x1F\\x7F",
			"\\x00\\x01\\x0D\\x1F\\x7F" },
		{ "tab and line feed", "a\tb\nc", "a\tb\nc", "a\tb\\x0Ac" },
		{ "UTF-8 and high bytes", "caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ConsoleCapture capture;
		cc::Out << c.text << '|' << c.text[0] << cc::ResetEndl;
		const std::string first = c.printed.substr(0, c.text[0] < 0x20 || c.text[0] == 0x7f ? 4 : 1);
		EXPECT_EQ(capture.Raw(), c.printed + "|" + first + "\x1b[0m\n");
		capture.Clear();
		cc::Out << cc::Green << cc::Visible{ c.text } << cc::ResetEndl;
		EXPECT_EQ(capture.Raw(), "\x1b[92m" + c.visible + "\x1b[0m\n");

		std::ostringstream other;
		other << cc::Visible{ c.text };
		EXPECT_EQ(other.str(), c.visible);
	}
}

TEST(Console, TerminalBackendLeavesEscapesOutOfFiles)
{
	std::FILE* file = std::tmpfile();
	ASSERT_NE(file, nullptr);
	ASSERT_FALSE(cc::TerminalConsoleBackend::IsTerminal(file));
	cc::TerminalConsoleBackend backend;
	backend.Write(file, "\x1b[96m\x1b[1mLoading x...\x1b[0m\n");
	backend.Write(file, "second\n");
	std::fflush(file);
	std::rewind(file);
	char buffer[64]{};
	const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, file);
	std::fclose(file);
	EXPECT_EQ(std::string(buffer, n), "Loading x...\nsecond\n");
}

TEST(Console, FlushesOfTwoThreadsAreNeverMixed)
{
	// Each thread writes lines of its own letter in several insertions; every
	// flush the back end sees must be exactly one whole line of one thread.
	ConsoleCapture capture;
	constexpr int Lines = 500;
	auto writer = [](char letter, bool toErr) {
		std::ostream& os = toErr ? static_cast<std::ostream&>(cc::Err) : static_cast<std::ostream&>(cc::Out);
		for (int i = 0; i < Lines; ++i)
		{
			for (int k = 0; k < 20; ++k)
				os << letter;
			os << cc::ResetEndl;
		}
	};
	std::thread a(writer, 'a', false);
	std::thread b(writer, 'b', false);
	std::thread c(writer, 'c', true);
	a.join();
	b.join();
	c.join();

	const auto flushes = capture.Flushes();
	ASSERT_EQ(flushes.size(), 3u * Lines);
	int perLetter[3] = {};
	for (const auto& f : flushes)
	{
		const std::string plain = cc::StripEscapes(f.m_Bytes);
		ASSERT_EQ(plain.size(), 21u) << plain;
		const char letter = plain[0];
		ASSERT_EQ(plain, std::string(20, letter) + "\n");
		ASSERT_EQ(f.m_Stream, letter == 'c' ? stderr : stdout);
		perLetter[letter - 'a']++;
	}
	EXPECT_EQ(perLetter[0], Lines);
	EXPECT_EQ(perLetter[1], Lines);
	EXPECT_EQ(perLetter[2], Lines);
}

// Printing is secondary to the work: a failing flush raises nothing, stops
// the printing to that stream only, and is remembered for the end.
TEST(Console, AFailingFlushStopsThePrintingToThatStreamOnly)
{
	struct FailingOut : cc::IConsoleBackend
	{
		void Write(std::FILE* stream, std::string_view bytes) override
		{
			if (stream == stdout)
				throw std::runtime_error("console gone");
			m_Err += bytes;
		}
		std::string m_Err;
	} failing;
	cc::IConsoleBackend* previous = cc::SetConsoleBackend(&failing);
	EXPECT_NO_THROW(cc::Out << "lost" << cc::ResetEndl);
	EXPECT_NO_THROW(cc::Out << "lost too" << std::endl);
	EXPECT_TRUE(cc::Out.good());
	cc::Err << "still printed" << cc::ResetEndl;
	const cc::PrintingStatus out = cc::GetPrintingStatus(stdout);
	EXPECT_EQ(out.m_State, cc::PrintingState::Failed);
	EXPECT_EQ(cc::GetPrintingStatus(stderr).m_State, cc::PrintingState::Working);
	EXPECT_EQ(failing.m_Err, "still printed\x1b[0m\n");

	// A new back end starts afresh.
	cc::SetConsoleBackend(previous);
	EXPECT_EQ(cc::GetPrintingStatus(stdout).m_State, cc::PrintingState::Working);
}
