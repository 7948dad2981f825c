/*
 * Runs the back end that turns escapes in printed text into console operations against a simulated
 * console, and compares both what reached the C stream and what happened to the console. Two
 * tables feed Write directly, one with effects and one with errors, and give each case a fresh
 * console. Other tests check operation counts, the order of text and colour changes, and the path
 * through CommonConsoleStream. Setup order matters: the back end takes the start attributes at
 * OnStreamConstructed, or else at the first Write, and a reset returns to those.
 */
#include "console/WindowsConsoleBackend.h"

#include "console/CommonConsoleStream.h"
#include "console/SimulatedConsole.h"
#include "console/TerminalConsoleBackend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace demomend;

namespace
{
	using cc::IConsoleOperations;
	using cc::WindowsConsoleBackend;
	using cc::test::SimulatedConsole;
	using Coord = IConsoleOperations::Coord;
	using Operation = SimulatedConsole::Operation;

	constexpr std::int16_t Width = 10;
	constexpr std::int16_t Height = 4;
	constexpr std::uint16_t StartAttributes = 0x07; // white on black
	// A row no operation has touched. The simulated console starts filled with '#', so that a
	// blank written by a clear differs from a cell left alone.
	const std::string Untouched(Width, '#');

	// One escape: ESC, the collected text, 'm'.
	std::string Esc(const std::string& collected)
	{
		// The 'm' ends the escape whatever letter comes before it, so Esc("[K") gives ESC, "[Km".
		// Without an 'm' the back end goes on collecting to the end of the text.
		return "\x1b" + collected + "m";
	}

	// A temporary C stream whose content can be read back.
	class OutputFile
	{
	public:
		OutputFile() : m_File(std::tmpfile()) {}
		~OutputFile()
		{
			// tmpfile gives null when it fails, and fclose must not be called with null.
			if (m_File)
				std::fclose(m_File);
		}
		// The object owns the stream; a copy would close it a second time.
		OutputFile(const OutputFile&) = delete;
		OutputFile& operator=(const OutputFile&) = delete;

		std::FILE* Get() const { return m_File; }

		std::string Content() const
		{
			// Flushing first brings buffered text into the file and makes the change from writing
			// to reading legal for a C stream.
			std::fflush(m_File);
			// The position is the size because writes append and each call of Content leaves the
			// position at the end.
			const long size = std::ftell(m_File);
			std::string text(static_cast<size_t>(size), '\0');
			std::rewind(m_File);
			const size_t read = std::fread(text.data(), 1, text.size(), m_File);
			text.resize(read);
			// Back to the end, so that later writes append and the next call measures the full
			// size again. C also asks for a positioning call between a read and a following write.
			std::fseek(m_File, 0, SEEK_END);
			return text;
		}

	private:
		std::FILE* m_File;
	};

	// Installs a back end for the console streams while in scope.
	class BackendInstalled
	{
	public:
		// SetConsoleBackend returns the back end it replaces, which the destructor puts back. The
		// given back end is not owned and must outlive this object, so tests declare it first.
		explicit BackendInstalled(cc::IConsoleBackend& backend) : m_Previous(cc::SetConsoleBackend(&backend)) {}
		~BackendInstalled() { cc::SetConsoleBackend(m_Previous); }
		BackendInstalled(const BackendInstalled&) = delete;
		BackendInstalled& operator=(const BackendInstalled&) = delete;

	private:
		cc::IConsoleBackend* m_Previous;
	};

	// A back end over a simulated console whose start attributes were read,
	// as when the first console stream is constructed.
	class WindowsConsoleBackendTest : public testing::Test
	{
	protected:
		WindowsConsoleBackendTest()
		{
			// Reads the start attributes, which costs one GetScreenBufferInfo call before the test
			// body begins. Tests that count queries must allow for it.
			m_Backend.OnStreamConstructed();
			// Lets the console note how much text the stream holds at each attribute change, which
			// AttributeChanges later reports.
			m_Console.ObserveOutput(m_Output.Get());
		}

		// Declared before m_Backend, which is constructed over it: members are initialised in the
		// order of declaration.
		SimulatedConsole m_Console{Width, Height, StartAttributes};
		WindowsConsoleBackend m_Backend{m_Console};
		OutputFile m_Output;
	};

	// The defaults describe bytes that change nothing and print nothing, so a case names just what
	// differs. Designated initialisers must keep the order of these fields.
	struct EffectCase
	{
		const char* name;
		std::string bytes;
		std::uint16_t attributesBefore = 0x07;
		std::uint16_t attributesAfter = 0x07;
		// Column 3 of row 2 leaves room for a move in each direction on the 10 by 4 console, and
		// text both before and after the cursor in its row.
		Coord cursorBefore{3, 2};
		Coord cursorAfter{3, 2};
		std::string output = "";
		std::vector<std::string> rowsAfter = {}; // empty: no cell changed
		// Counts clears that succeeded: the case in which ClearScreen fails expects 0.
		int clearScreens = 0;
		std::optional<Operation> failing = std::nullopt;
	};

	TEST(WindowsConsoleBackendEscapeTest, RendersEachEscapeOnTheConsole)
	{
		const std::string blankFromColumn3 = "###       ";
		const std::string blank(Width, ' ');

		// In an attribute word the low four bits are the foreground, the next four the background,
		// 0x4000 is reverse and 0x8000 underline. The colour bits run opposite to the escape
		// codes: red is code 31 but bit 4, blue is code 34 but bit 1. So "[31" on 0x1E clears the
		// low digit and gives 0x14. In the number cases 0x5c is 92 and octal 037 is 31. The
		// longest escape is 1 + 252 + 2 = 255 bytes.
		const std::vector<EffectCase> cases = {
			// Graphic rendition: the bits under the code's mask are replaced.
			{.name = "reset restores the start attributes", .bytes = Esc("[0"), .attributesBefore = 0xC01E, .attributesAfter = 0x07},
			{.name = "bold changes nothing", .bytes = Esc("[1"), .attributesBefore = 0x1E, .attributesAfter = 0x1E},
			{.name = "normal intensity changes nothing", .bytes = Esc("[21"), .attributesBefore = 0x1E, .attributesAfter = 0x1E},
			{.name = "underline on", .bytes = Esc("[4"), .attributesBefore = 0x1E, .attributesAfter = 0x801E},
			{.name = "underline off", .bytes = Esc("[24"), .attributesBefore = 0xC01E, .attributesAfter = 0x401E},
			{.name = "reverse on", .bytes = Esc("[7"), .attributesBefore = 0x1E, .attributesAfter = 0x401E},
			{.name = "reverse off", .bytes = Esc("[27"), .attributesBefore = 0xC01E, .attributesAfter = 0x801E},
			{.name = "black foreground", .bytes = Esc("[30"), .attributesBefore = 0x1F, .attributesAfter = 0x10},
			{.name = "red foreground keeps the background", .bytes = Esc("[31"), .attributesBefore = 0x1E, .attributesAfter = 0x14},
			{.name = "yellow foreground", .bytes = Esc("[33"), .attributesBefore = 0x07, .attributesAfter = 0x06},
			{.name = "blue foreground", .bytes = Esc("[34"), .attributesBefore = 0x27, .attributesAfter = 0x21},
			{.name = "white foreground", .bytes = Esc("[37"), .attributesBefore = 0x10, .attributesAfter = 0x17},
			{.name = "green background keeps the foreground", .bytes = Esc("[42"), .attributesBefore = 0x1C, .attributesAfter = 0x2C},
			{.name = "magenta background", .bytes = Esc("[45"), .attributesBefore = 0x07, .attributesAfter = 0x57},
			{.name = "white background", .bytes = Esc("[47"), .attributesBefore = 0x8007, .attributesAfter = 0x8077},
			{.name = "bright black foreground", .bytes = Esc("[90"), .attributesBefore = 0x07, .attributesAfter = 0x08},
			{.name = "bright red keeps underline and background", .bytes = Esc("[91"), .attributesBefore = 0x8017, .attributesAfter = 0x801C},
			{.name = "bright green", .bytes = Esc("[92"), .attributesBefore = 0x07, .attributesAfter = 0x0A},
			{.name = "bright cyan", .bytes = Esc("[96"), .attributesBefore = 0x07, .attributesAfter = 0x0B},
			{.name = "bright white", .bytes = Esc("[97"), .attributesBefore = 0x07, .attributesAfter = 0x0F},
			{.name = "bright yellow background", .bytes = Esc("[103"), .attributesBefore = 0x07, .attributesAfter = 0xE7},
			{.name = "bright white background", .bytes = Esc("[107"), .attributesBefore = 0x01, .attributesAfter = 0xF1},
			{.name = "two escapes in a row", .bytes = Esc("[91") + Esc("[44"), .attributesBefore = 0x07, .attributesAfter = 0x1C},
			// Codes are integers as "%i" reads them.
			{.name = "hexadecimal code", .bytes = Esc("[0x5c"), .attributesBefore = 0x07, .attributesAfter = 0x0A},
			{.name = "octal code", .bytes = Esc("[037"), .attributesBefore = 0x07, .attributesAfter = 0x04},
			{.name = "white space and sign before the code", .bytes = Esc("[ +92"), .attributesBefore = 0x07, .attributesAfter = 0x0A},
			{.name = "longest accepted escape", .bytes = Esc("[" + std::string(252, ' ') + "92"), .attributesBefore = 0x07, .attributesAfter = 0x0A},
			// 24-bit colours are accepted and ignored.
			{.name = "24-bit colour", .bytes = Esc("[38;2;10;20;30"), .attributesBefore = 0x1E, .attributesAfter = 0x1E},
			// Clearing.
			{.name = "clear to end of line", .bytes = Esc("[K"), .rowsAfter = {Untouched, Untouched, blankFromColumn3, Untouched}},
			{.name = "clear to end of line at the last column", .bytes = Esc("[K"), .cursorBefore = {9, 0}, .cursorAfter = {9, 0},
				.rowsAfter = {"######### ", Untouched, Untouched, Untouched}},
			{.name = "clear screen", .bytes = Esc("[2J"), .cursorAfter = {0, 0}, .rowsAfter = {blank, blank, blank, blank}, .clearScreens = 1},
			{.name = "failed clear screen leaves the text after it", .bytes = Esc("[2J") + "after", .output = "after", .clearScreens = 0,
				.failing = Operation::ClearScreen},
			// Cursor moves and placement.
			{.name = "cursor up", .bytes = Esc("[2A"), .cursorAfter = {3, 0}},
			{.name = "cursor down", .bytes = Esc("[1B"), .cursorAfter = {3, 3}},
			{.name = "cursor right", .bytes = Esc("[4C"), .cursorAfter = {7, 2}},
			{.name = "cursor left", .bytes = Esc("[3D"), .cursorAfter = {0, 2}},
			{.name = "negative move goes the other way", .bytes = Esc("[-1A"), .cursorAfter = {3, 3}},
			{.name = "cursor stops at the top", .bytes = Esc("[9A"), .cursorAfter = {3, 0}},
			{.name = "cursor stops at the right edge", .bytes = Esc("[2147483647C"), .cursorAfter = {9, 2}},
			{.name = "cursor stops at the left edge", .bytes = Esc("[99999999999999999999D"), .cursorAfter = {0, 2}},
			{.name = "cursor placed, column first", .bytes = Esc("[5;1H"), .cursorAfter = {5, 1}},
			{.name = "cursor placed, f form", .bytes = Esc("[0;0f"), .cursorAfter = {0, 0}},
			// Text runs and unterminated escapes.
			{.name = "text around escapes", .bytes = "a" + Esc("[91") + "b" + Esc("[0") + "c", .attributesAfter = 0x07, .output = "abc"},
			{.name = "unterminated escape is dropped", .bytes = "ok\x1b[91", .output = "ok"},
			{.name = "lone escape at the end is dropped", .bytes = "ok\x1b", .output = "ok"},
			{.name = "unterminated escape is dropped with the text after it", .bytes = "ok\x1b[2J and so on", .output = "ok"},
		};

		for (const EffectCase& c : cases)
		{
			SCOPED_TRACE(c.name);
			SimulatedConsole console(Width, Height, StartAttributes);
			WindowsConsoleBackend backend(console);
			// Must come before the attributes are set below: the back end has to remember 0x07,
			// not the case's own value, or the reset case would return to 0xC01E.
			backend.OnStreamConstructed();
			IConsoleOperations::Handle out = console.GetStandardHandle(IConsoleOperations::StandardHandle::Output);
			ASSERT_TRUE(console.SetTextAttribute(out, c.attributesBefore));
			ASSERT_TRUE(console.SetCursorPosition(out, c.cursorBefore));
			// Switched on after the setup, whose own console calls have to succeed.
			if (c.failing)
				console.SetFailing(*c.failing, true);
			OutputFile output;

			// Also holds for the failing clear: that failure is ignored and the text after it is
			// still written, unlike the failures in the error table.
			ASSERT_NO_THROW(backend.Write(output.Get(), c.bytes));

			EXPECT_EQ(console.Attributes(), c.attributesAfter);
			EXPECT_EQ(console.Cursor().X, c.cursorAfter.X);
			EXPECT_EQ(console.Cursor().Y, c.cursorAfter.Y);
			for (std::int16_t row = 0; row < Height; ++row)
				EXPECT_EQ(console.Row(row), c.rowsAfter.empty() ? Untouched : c.rowsAfter[static_cast<size_t>(row)]);
			EXPECT_EQ(console.ClearScreenCount(), c.clearScreens);
			EXPECT_EQ(output.Content(), c.output);
		}
	}

	TEST_F(WindowsConsoleBackendTest, EscapesThatChangeNothingCallNoConsoleOperation)
	{
		for (const std::string& bytes : {Esc("[1"), Esc("[21"), Esc("[38;2;10;20;30"), std::string("ok\x1b[91")})
		{
			SCOPED_TRACE(bytes.substr(1));
			// The fixture has already made a query, so the count is compared with its value before
			// the write. The two setters were not called by the fixture and are compared with 0.
			const int queries = m_Console.Calls(Operation::GetScreenBufferInfo);
			m_Backend.Write(m_Output.Get(), bytes);
			EXPECT_EQ(m_Console.Calls(Operation::GetScreenBufferInfo), queries);
			EXPECT_EQ(m_Console.Calls(Operation::SetTextAttribute), 0);
			EXPECT_EQ(m_Console.Calls(Operation::SetCursorPosition), 0);
		}
	}

	TEST_F(WindowsConsoleBackendTest, TextKeepsTheAttributesItWasWrittenWith)
	{
		// A single Write has to split the text into runs. "[91" comes after 2 characters and turns
		// 0x07 into 0x0C; "[0" comes after 5 and restores 0x07.
		m_Backend.Write(m_Output.Get(), "ab" + Esc("[91") + "cde" + Esc("[0") + "f");

		// Each change happens after the text before it is in the stream, and
		// before the text after it.
		const std::vector<SimulatedConsole::AttributeChange> expected = {{2, 0x0C}, {5, StartAttributes}};
		EXPECT_EQ(m_Console.AttributeChanges(), expected);
		// The escapes themselves leave no bytes in the stream.
		EXPECT_EQ(m_Output.Content(), "abcdef");
	}

	struct ErrorCase
	{
		const char* name;
		std::string collected; // the escape's text between ESC and 'm'
		// Tells a bad escape from a failed console operation. Neither exception type derives from
		// the other, so the order of the two catch clauses below does not matter.
		bool invalidArgument;  // std::invalid_argument, else std::runtime_error
		const char* message;
		std::optional<Operation> failing = std::nullopt;
	};

	TEST(WindowsConsoleBackendEscapeTest, FailingEscapeRaisesAfterTheTextBeforeIt)
	{
		const char* unknownEscape = "Unknown escape sequence";
		const char* unknownDirection = "Unknown direction for \"move cursor\" operation";

		// A number followed by one letter is taken as a cursor move unless it is a known form,
		// hence the direction message for "[3J" and "[5H". Two numbers check against wrapping:
		// 4294967327 is 2^32 + 31 and would become red in 32 bits, and 65536 would become column 0
		// in 16 bits. Column 10 is just outside, as the columns run from 0 to 9. The overlong
		// escape has 1 + 253 + 2 = 256 bytes.
		const std::vector<ErrorCase> cases = {
			{"unknown letter after a number", "[5X", true, unknownDirection},
			{"number and J other than 2", "[3J", true, unknownDirection},
			{"one number and H", "[5H", true, unknownDirection},
			{"three numbers", "[12;34;56", true, unknownEscape},
			{"several rendition codes", "[1;31", true, unknownEscape},
			{"placement with three numbers", "[1;2;3H", true, unknownEscape},
			{"24-bit colour with two components", "[38;2;10;20", true, unknownEscape},
			{"no bracket", "91", true, unknownEscape},
			{"bracket alone", "[", true, unknownEscape},
			{"digit that is not octal", "[09", true, unknownEscape},
			{"escape inside an escape", "[\x1b[91", true, unknownEscape},
			{"escape longer than 255 bytes", "[" + std::string(253, ' ') + "92", true, unknownEscape},
			{"unknown rendition code", "[55", true, "Unknown base setting"},
			{"huge rendition code", "[4294967327", true, "Unknown base setting"},
			{"attribute query fails", "[91", false, "Failed to GetConsoleScreenBufferInfo", Operation::GetScreenBufferInfo},
			{"handle lookup fails", "[91", false, "Failed to GetConsoleScreenBufferInfo", Operation::GetStandardHandle},
			{"attribute change fails", "[91", false, "Failed to SetTextAttribute", Operation::SetTextAttribute},
			{"query before a move fails", "[1A", false, "Failed to GetConsoleScreenBufferInfo", Operation::GetScreenBufferInfo},
			{"cursor move fails", "[1A", false, "Failed to SetConsoleCursorPosition", Operation::SetCursorPosition},
			{"cursor placement fails", "[1;1H", false, "Failed to SetConsoleCursorPosition", Operation::SetCursorPosition},
			{"placement outside the buffer", "[10;0H", false, "Failed to SetConsoleCursorPosition"},
			{"placement beyond any buffer", "[65536;0H", false, "Failed to SetConsoleCursorPosition"},
			{"query before clearing fails", "[K", false, "Failed to GetConsoleScreenBufferInfo", Operation::GetScreenBufferInfo},
			{"clearing to end of line fails", "[K", false, "Failed to FillConsoleOutputCharacter", Operation::FillOutputCharacter},
		};

		for (const ErrorCase& c : cases)
		{
			SCOPED_TRACE(c.name);
			SimulatedConsole console(Width, Height, StartAttributes);
			WindowsConsoleBackend backend(console);
			backend.OnStreamConstructed();
			// Must follow OnStreamConstructed: a query that fails there makes the back end treat
			// the output as no console, and then no escape raises anything.
			if (c.failing)
				console.SetFailing(*c.failing, true);
			OutputFile output;

			try
			{
				// The closing "[92" would set the attributes to 0x0A, so unchanged attributes show
				// that Write stopped at the failing escape.
				backend.Write(output.Get(), "before" + Esc(c.collected) + "after" + Esc("[92"));
				// Records the failure without leaving the function, so the checks below and the
				// remaining cases still run.
				ADD_FAILURE() << "no exception";
			}
			catch (const std::invalid_argument& e)
			{
				EXPECT_TRUE(c.invalidArgument) << "std::invalid_argument: " << e.what();
				EXPECT_STREQ(e.what(), c.message);
			}
			catch (const std::runtime_error& e)
			{
				EXPECT_FALSE(c.invalidArgument) << "std::runtime_error: " << e.what();
				EXPECT_STREQ(e.what(), c.message);
			}

			// The text before the escape is written; the text and escapes after it are not.
			EXPECT_EQ(output.Content(), "before");
			// Holds for a failed SetTextAttribute as well: the attributes stay as they were.
			EXPECT_EQ(console.Attributes(), StartAttributes);
		}
	}

	// A failing flush raises nothing: the text before the failing escape is
	// written, and the printing to that stream stops there.
	TEST(WindowsConsoleBackendStreamTest, ErrorStopsThePrintingAfterTheTextBeforeIt)
	{
		SimulatedConsole console(Width, Height, StartAttributes);
		WindowsConsoleBackend backend(console);
		// The stream finds its back end through the installed one, so this has to be in place
		// before the stream is constructed.
		BackendInstalled installed(backend);
		OutputFile output;
		cc::CommonConsoleStream stream(output.Get());

		stream << "before";
		cc::CommonConsoleStream::WriteEscape(stream, "\x1b[55m") << "after";
		// Escapes are rendered at the flush, not when they are put into the stream, so this is
		// where the unknown code 55 is met.
		EXPECT_NO_THROW(stream.flush());
		EXPECT_EQ(output.Content(), "before");
		// The failed state is looked up by the C stream, not by the CommonConsoleStream object.
		EXPECT_EQ(cc::GetPrintingStatus(output.Get()).m_State, cc::PrintingState::Failed);

		// A valid escape and new text after the failure: had printing resumed, the output would be
		// longer and the attributes 0x0A.
		stream << "next";
		cc::CommonConsoleStream::WriteEscape(stream, "\x1b[92m") << std::flush;
		EXPECT_EQ(output.Content(), "before");
		EXPECT_EQ(console.Attributes(), StartAttributes);
	}

	TEST(WindowsConsoleBackendStreamTest, StartAttributesAreReadOnceWhenTheFirstStreamIsConstructed)
	{
		// A start value other than 0x07, so that a reset to the remembered attributes can be told
		// from one to the value set later.
		SimulatedConsole console(Width, Height, 0x1E);
		WindowsConsoleBackend backend(console);
		BackendInstalled installed(backend);
		OutputFile output;

		cc::CommonConsoleStream first(output.Get());
		EXPECT_EQ(console.Calls(Operation::GetScreenBufferInfo), 1);

		// Something else changes the console; a later stream does not read it again.
		IConsoleOperations::Handle out = console.GetStandardHandle(IConsoleOperations::StandardHandle::Output);
		ASSERT_TRUE(console.SetTextAttribute(out, 0x07));
		cc::CommonConsoleStream second(output.Get());
		EXPECT_EQ(console.Calls(Operation::GetScreenBufferInfo), 1);

		// The reset goes through the second stream, yet returns to what was read for the first:
		// both share the installed back end and its start attributes.
		cc::CommonConsoleStream::WriteEscape(second, "\x1b[0m") << std::flush;
		EXPECT_EQ(console.Attributes(), 0x1E);
	}

	TEST(WindowsConsoleBackendStreamTest, StartAttributesAreReadAtTheFirstWriteWhenInstalledLate)
	{
		SimulatedConsole console(Width, Height, 0x1E);
		WindowsConsoleBackend backend(console);
		OutputFile output;

		IConsoleOperations::Handle out = console.GetStandardHandle(IConsoleOperations::StandardHandle::Output);
		// OnStreamConstructed was not called, so this write reads 0x1E, although its text holds no
		// escape. If the read waited for the first escape, the reset below would find 0x07
		// instead.
		backend.Write(output.Get(), "x");
		ASSERT_TRUE(console.SetTextAttribute(out, 0x07));
		backend.Write(output.Get(), "\x1b[0m");
		EXPECT_EQ(console.Attributes(), 0x1E);
	}

	TEST(WindowsConsoleBackendStreamTest, OutputThatIsNotAConsoleGetsPlainText)
	{
		SimulatedConsole console(Width, Height, StartAttributes);
		// Set before OnStreamConstructed, since the failing query is what tells the back end that
		// the output is no console.
		console.SetFailing(Operation::GetScreenBufferInfo, true);
		WindowsConsoleBackend backend(console);
		backend.OnStreamConstructed();
		OutputFile output;

		// Nothing is rendered, so not even an unknown escape is an error.
		ASSERT_NO_THROW(backend.Write(output.Get(), "a\x1b[91mb\x1b[5Xmc\x1b[2Jmd\x1b[9"));
		// Terminated escapes are removed up to their 'm', and the unterminated one at the end is
		// dropped, as on a console.
		EXPECT_EQ(output.Content(), "abcd");
		// The failed query is remembered: Write does not ask again.
		EXPECT_EQ(console.Calls(Operation::GetScreenBufferInfo), 1);
		EXPECT_EQ(console.Calls(Operation::SetTextAttribute), 0);
		EXPECT_EQ(console.Calls(Operation::ClearScreen), 0);
	}

	TEST(ConsoleBackendSelectionTest, StandardIsThePlatforms)
	{
#if defined(_WIN32)
		// The cast is on the address, so a back end of another type gives null and a failed check
		// instead of an exception.
		EXPECT_NE(dynamic_cast<cc::WindowsConsoleBackend*>(&cc::StandardConsoleBackend()), nullptr);
#else
		EXPECT_NE(dynamic_cast<cc::TerminalConsoleBackend*>(&cc::StandardConsoleBackend()), nullptr);
#endif
	}
}
