#include "console/WindowsConsoleBackend.h"

#include "console/EscapeSequences.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace demomend
{
namespace cc
{
	namespace
	{
		constexpr char Escape = '\x1b';
		constexpr char EscapeEnd = 'm';

		// Integers beyond this magnitude saturate; nothing an escape can mean
		// needs more, and the cursor arithmetic stays far from overflow.
		constexpr unsigned long long IntegerLimit = 1ull << 62;

		// Matches the text of one escape against a form, piece by piece; every
		// piece consumes what it matched and fails without consuming otherwise.
		class EscapeParser
		{
		public:
			explicit EscapeParser(std::string_view text) : m_Text(text) {}

			bool Literal(std::string_view literal)
			{
				if (m_Text.substr(m_Pos, literal.size()) != literal)
					return false;
				m_Pos += literal.size();
				return true;
			}

			// An integer as the C library's "%i" reads it: optional white space,
			// an optional sign, then hexadecimal after "0x", octal after a
			// leading 0, decimal otherwise.
			bool Integer(long long& value)
			{
				size_t pos = m_Pos;
				while (pos < m_Text.size() && IsSpace(m_Text[pos]))
					++pos;

				bool negative = false;
				if (pos < m_Text.size() && (m_Text[pos] == '+' || m_Text[pos] == '-'))
				{
					negative = m_Text[pos] == '-';
					++pos;
				}

				unsigned base = 10;
				if (pos < m_Text.size() && m_Text[pos] == '0')
				{
					if (pos + 2 < m_Text.size() && (m_Text[pos + 1] == 'x' || m_Text[pos + 1] == 'X')
						&& DigitValue(m_Text[pos + 2]) < 16)
					{
						base = 16;
						pos += 2;
					}
					else
					{
						base = 8;
					}
				}

				const size_t digitsStart = pos;
				unsigned long long magnitude = 0;
				while (pos < m_Text.size() && DigitValue(m_Text[pos]) < base)
				{
					magnitude = std::min(magnitude * base + DigitValue(m_Text[pos]), IntegerLimit);
					++pos;
				}
				if (pos == digitsStart)
					return false;

				const long long signedMagnitude = static_cast<long long>(magnitude);
				value = negative ? -signedMagnitude : signedMagnitude;
				m_Pos = pos;
				return true;
			}

			bool Letter(char& letter)
			{
				if (m_Pos >= m_Text.size())
					return false;
				const char c = m_Text[m_Pos];
				if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
					return false;
				letter = c;
				++m_Pos;
				return true;
			}

			bool AtEnd() const { return m_Pos == m_Text.size(); }

		private:
			static bool IsSpace(char c)
			{
				return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
			}

			static unsigned DigitValue(char c)
			{
				if (c >= '0' && c <= '9')
					return static_cast<unsigned>(c - '0');
				if (c >= 'a' && c <= 'f')
					return static_cast<unsigned>(c - 'a' + 10);
				if (c >= 'A' && c <= 'F')
					return static_cast<unsigned>(c - 'A' + 10);
				return 16;
			}

			std::string_view m_Text;
			size_t m_Pos = 0;
		};

		// Console colour bits of the eight ANSI colours (black, red, green,
		// yellow, blue, magenta, cyan, white); the console's bits are 1 blue,
		// 2 green, 4 red, and 8 is the intensity bit.
		constexpr std::uint16_t ColourBits[8] = {0, 4, 2, 6, 1, 5, 3, 7};
		constexpr std::uint16_t Intensity = 0x08;
		constexpr std::uint16_t ForegroundMask = 0x0F;
		constexpr std::uint16_t BackgroundMask = 0xF0;
		constexpr std::uint16_t Underline = 0x8000;
		constexpr std::uint16_t Reverse = 0x4000;

		std::uint16_t Colour(long long index)
		{
			return ColourBits[index];
		}

		void WriteText(std::FILE* stream, std::string_view text)
		{
			if (text.empty())
				return;
			if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0)
				throw std::runtime_error("Failed to flush stream");
		}
	}

	WindowsConsoleBackend::WindowsConsoleBackend(IConsoleOperations& console) : m_Console(console)
	{
	}

	void WindowsConsoleBackend::OnStreamConstructed()
	{
		if (m_State == ConsoleState::Unread)
			ReadDefaultAttributes();
	}

	void WindowsConsoleBackend::ReadDefaultAttributes()
	{
		IConsoleOperations::ScreenBufferInfo info;
		if (m_Console.GetScreenBufferInfo(OutputHandle(), info))
		{
			m_DefaultAttributes = info.Attributes;
			m_State = ConsoleState::Console;
		}
		else
		{
			m_State = ConsoleState::NotConsole;
		}
	}

	void WindowsConsoleBackend::Write(std::FILE* stream, std::string_view bytes)
	{
		// Installed after the streams were constructed: read the start
		// attributes now.
		if (m_State == ConsoleState::Unread)
			ReadDefaultAttributes();

		if (m_State == ConsoleState::NotConsole)
		{
			WriteText(stream, StripEscapes(bytes));
			return;
		}

		size_t runStart = 0;
		for (;;)
		{
			const size_t escape = bytes.find(Escape, runStart);
			if (escape == std::string_view::npos)
			{
				WriteText(stream, bytes.substr(runStart));
				return;
			}

			// The text before the escape reaches the console before the escape
			// changes anything, so it keeps the attributes it was written with.
			WriteText(stream, bytes.substr(runStart, escape - runStart));

			const size_t end = bytes.find(EscapeEnd, escape + 1);
			if (end == std::string_view::npos)
				return; // an escape cut off by the end of the flush is dropped

			Render(bytes.substr(escape + 1, end - escape - 1));
			runStart = end + 1;
		}
	}

	void WindowsConsoleBackend::Render(std::string_view escape)
	{
		if (escape.size() > MaxEscapeLength)
			throw std::invalid_argument("Unknown escape sequence");

		long long a = 0;
		long long b = 0;
		long long c = 0;
		char letter = 0;

		// 24-bit colours: accepted, but the console has no such colours.
		{
			EscapeParser p(escape);
			if (p.Literal("[38;2;") && p.Integer(a) && p.Literal(";") && p.Integer(b) && p.Literal(";")
				&& p.Integer(c) && p.AtEnd())
				return;
		}

		if (escape == "[K")
		{
			ClearToEndOfLine();
			return;
		}

		if (escape == "[2J")
		{
			// A console that cannot be cleared still shows the text that
			// follows; its status is not an error.
			m_Console.RunClearScreenCommand();
			return;
		}

		{
			EscapeParser p(escape);
			if (p.Literal("[") && p.Integer(a) && p.Letter(letter) && p.AtEnd())
			{
				MoveCursor(a, letter);
				return;
			}
		}

		{
			EscapeParser p(escape);
			if (p.Literal("[") && p.Integer(a) && p.Literal(";") && p.Integer(b) && p.Letter(letter) && p.AtEnd()
				&& (letter == 'H' || letter == 'f'))
			{
				PlaceCursor(a, b);
				return;
			}
		}

		{
			EscapeParser p(escape);
			if (p.Literal("[") && p.Integer(a) && p.AtEnd())
			{
				ApplyRendition(a);
				return;
			}
		}

		throw std::invalid_argument("Unknown escape sequence");
	}

	void WindowsConsoleBackend::ApplyRendition(long long code)
	{
		// Bold and normal intensity: the console has no bold text.
		if (code == 1 || code == 21)
			return;

		std::uint16_t value = 0;
		std::uint16_t mask = 0;
		if (code == 0)
		{
			value = m_DefaultAttributes;
			mask = 0xFFFF;
		}
		else if (code == 4 || code == 24)
		{
			value = code == 4 ? Underline : 0;
			mask = Underline;
		}
		else if (code == 7 || code == 27)
		{
			value = code == 7 ? Reverse : 0;
			mask = Reverse;
		}
		else if (code >= 30 && code <= 37)
		{
			value = Colour(code - 30);
			mask = ForegroundMask;
		}
		else if (code >= 40 && code <= 47)
		{
			value = static_cast<std::uint16_t>(Colour(code - 40) << 4);
			mask = BackgroundMask;
		}
		else if (code >= 90 && code <= 97)
		{
			value = static_cast<std::uint16_t>(Colour(code - 90) | Intensity);
			mask = ForegroundMask;
		}
		else if (code >= 100 && code <= 107)
		{
			value = static_cast<std::uint16_t>((Colour(code - 100) | Intensity) << 4);
			mask = BackgroundMask;
		}
		else
		{
			throw std::invalid_argument("Unknown base setting");
		}

		const IConsoleOperations::Handle console = OutputHandle();
		const IConsoleOperations::ScreenBufferInfo info = QueryScreenBuffer(console);
		const auto attributes = static_cast<std::uint16_t>(value | (info.Attributes & ~mask));
		if (!m_Console.SetTextAttribute(console, attributes))
			throw std::runtime_error("Failed to SetTextAttribute");
	}

	void WindowsConsoleBackend::MoveCursor(long long distance, char direction)
	{
		long long dx = 0;
		long long dy = 0;
		switch (direction)
		{
		case 'A': dy = -distance; break;
		case 'B': dy = distance; break;
		case 'C': dx = distance; break;
		case 'D': dx = -distance; break;
		default: throw std::invalid_argument("Unknown direction for \"move cursor\" operation");
		}

		const IConsoleOperations::Handle console = OutputHandle();
		const IConsoleOperations::ScreenBufferInfo info = QueryScreenBuffer(console);

		// Like a terminal, the cursor stops at the edges of the buffer.
		const auto clamp = [](long long position, std::int16_t size) {
			return static_cast<std::int16_t>(std::clamp<long long>(position, 0, std::max<long long>(size - 1, 0)));
		};
		const IConsoleOperations::Coord target{clamp(info.Cursor.X + dx, info.Size.X),
			clamp(info.Cursor.Y + dy, info.Size.Y)};
		if (!m_Console.SetCursorPosition(console, target))
			throw std::runtime_error("Failed to SetConsoleCursorPosition");
	}

	void WindowsConsoleBackend::PlaceCursor(long long column, long long row)
	{
		// Columns and rows count from 0. A position no buffer can hold fails
		// like any other position outside the buffer.
		const auto fits = [](long long v) { return v >= INT16_MIN && v <= INT16_MAX; };
		if (!fits(column) || !fits(row)
			|| !m_Console.SetCursorPosition(OutputHandle(),
				IConsoleOperations::Coord{static_cast<std::int16_t>(column), static_cast<std::int16_t>(row)}))
			throw std::runtime_error("Failed to SetConsoleCursorPosition");
	}

	void WindowsConsoleBackend::ClearToEndOfLine()
	{
		const IConsoleOperations::Handle console = OutputHandle();
		const IConsoleOperations::ScreenBufferInfo info = QueryScreenBuffer(console);
		const int count = std::max(info.Size.X - info.Cursor.X, 0);
		std::uint32_t written = 0;
		if (!m_Console.FillOutputCharacter(console, ' ', static_cast<std::uint32_t>(count), info.Cursor, written))
			throw std::runtime_error("Failed to FillConsoleOutputCharacter");
	}

	IConsoleOperations::Handle WindowsConsoleBackend::OutputHandle()
	{
		return m_Console.GetStandardHandle(IConsoleOperations::StandardHandle::Output);
	}

	IConsoleOperations::ScreenBufferInfo WindowsConsoleBackend::QueryScreenBuffer(IConsoleOperations::Handle console)
	{
		IConsoleOperations::ScreenBufferInfo info;
		if (!m_Console.GetScreenBufferInfo(console, info))
			throw std::runtime_error("Failed to GetConsoleScreenBufferInfo");
		return info;
	}
}
} // namespace demomend
