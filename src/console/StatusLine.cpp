/*
 * Keeps one self-updating line on standard error. Show has Fit escape and cut the text, then draws
 * it over the old line from the first column; EraseLocked blanks the line again. Both rely on
 * s_Shown, the number of columns to cover, and touch it only with the flush mutex held.
 */
#include "console/StatusLine.h"

#include "console/CommonConsoleStream.h"
#include "console/IConsoleBackend.h"
#include "console/TerminalConsoleBackend.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <mutex>
#include <string>

#if !defined(_WIN32)
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace demomend
{
namespace cc
{
	namespace
	{
		// Columns the status line covers now; guarded by the flush mutex.
		size_t s_Shown = 0;

		// Uses the locked variant because WriteToConsole would take the mutex, which is not
		// recursive, a second time.
		void WriteLocked(const std::string& text)
		{
			WriteToConsoleLocked(stderr, text);
		}

		struct Range
		{
			char32_t m_First, m_Last;
		};

		bool InRanges(char32_t c, const Range* begin, const Range* end)
		{
			// Finds the first range that does not end before c, so the table must stay sorted and
			// free of overlaps. For 0x2330 in Wide that is 0x23E9 to 0x23EC, which starts after
			// it: no match.
			const Range* it =
				std::lower_bound(begin, end, c, [](const Range& range, char32_t value) { return range.m_Last < value; });
			return it != end && it->m_First <= c;
		}

		// Characters a terminal draws in two columns: the East Asian wide and
		// fullwidth ones, and the emoji drawn wide; sorted.
		constexpr Range Wide[] = {
			{ 0x1100, 0x115F }, { 0x231A, 0x231B }, { 0x2329, 0x232A }, { 0x23E9, 0x23EC }, { 0x23F0, 0x23F0 },
			{ 0x23F3, 0x23F3 }, { 0x25FD, 0x25FE }, { 0x2614, 0x2615 }, { 0x2648, 0x2653 }, { 0x267F, 0x267F },
			{ 0x2693, 0x2693 }, { 0x26A1, 0x26A1 }, { 0x26AA, 0x26AB }, { 0x26BD, 0x26BE }, { 0x26C4, 0x26C5 },
			{ 0x26CE, 0x26CE }, { 0x26D4, 0x26D4 }, { 0x26EA, 0x26EA }, { 0x26F2, 0x26F3 }, { 0x26F5, 0x26F5 },
			{ 0x26FA, 0x26FA }, { 0x26FD, 0x26FD }, { 0x2705, 0x2705 }, { 0x270A, 0x270B }, { 0x2728, 0x2728 },
			{ 0x274C, 0x274C }, { 0x274E, 0x274E }, { 0x2753, 0x2755 }, { 0x2757, 0x2757 }, { 0x2795, 0x2797 },
			{ 0x27B0, 0x27B0 }, { 0x27BF, 0x27BF }, { 0x2B1B, 0x2B1C }, { 0x2B50, 0x2B50 }, { 0x2B55, 0x2B55 },
			{ 0x2E80, 0x303E }, { 0x3041, 0x33FF }, { 0x3400, 0x4DBF }, { 0x4E00, 0x9FFF }, { 0xA000, 0xA4CF },
			{ 0xA960, 0xA97F }, { 0xAC00, 0xD7A3 }, { 0xF900, 0xFAFF }, { 0xFE10, 0xFE19 }, { 0xFE30, 0xFE6F },
			{ 0xFF00, 0xFF60 }, { 0xFFE0, 0xFFE6 }, { 0x16FE0, 0x16FE4 }, { 0x17000, 0x18AFF }, { 0x1B000, 0x1B2FF },
			{ 0x1F004, 0x1F004 }, { 0x1F0CF, 0x1F0CF }, { 0x1F18E, 0x1F18E }, { 0x1F191, 0x1F19A },
			{ 0x1F200, 0x1F251 }, { 0x1F300, 0x1F64F }, { 0x1F680, 0x1F6FF }, { 0x1F7E0, 0x1F7EB },
			{ 0x1F900, 0x1F9FF }, { 0x1FA70, 0x1FAFF }, { 0x20000, 0x2FFFD }, { 0x30000, 0x3FFFD },
		};

		// Characters drawn over the one before: combining marks, zero-width
		// joiners and variation selectors; sorted.
		constexpr Range Combining[] = {
			{ 0x0300, 0x036F }, { 0x0483, 0x0489 }, { 0x0591, 0x05BD }, { 0x0610, 0x061A }, { 0x064B, 0x065F },
			{ 0x0E31, 0x0E31 }, { 0x0E34, 0x0E3A }, { 0x0E47, 0x0E4E }, { 0x1AB0, 0x1AFF }, { 0x1DC0, 0x1DFF },
			{ 0x200B, 0x200F }, { 0x20D0, 0x20FF }, { 0x302A, 0x302D }, { 0x3099, 0x309A }, { 0xFE00, 0xFE0F },
			{ 0xFE20, 0xFE2F }, { 0xE0100, 0xE01EF },
		};

		size_t ColumnsOf(char32_t c)
		{
			// Tested before Wide because the tables overlap: 0x3099 is in both and must count as 0
			// columns.
			if (InRanges(c, std::begin(Combining), std::end(Combining)))
				return 0;
			return InRanges(c, std::begin(Wide), std::end(Wide)) ? 2 : 1;
		}

		// The length of the valid UTF-8 sequence at the start of the text
		// and its character, or 0 when it starts with no such sequence.
		size_t DecodeUtf8(std::string_view text, char32_t& c)
		{
			const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
			// The text must not be empty; the loop in Fit ensures that.
			const unsigned char lead = byte(0);
			size_t length;
			char32_t min;
			if (lead < 0x80)
			{
				c = lead;
				return 1;
			}
			if (lead >= 0xC2 && lead <= 0xDF)
				length = 2, min = 0x80, c = lead & 0x1F;
			else if (lead >= 0xE0 && lead <= 0xEF)
				length = 3, min = 0x800, c = lead & 0x0F;
			else if (lead >= 0xF0 && lead <= 0xF4)
				length = 4, min = 0x10000, c = lead & 0x07;
			else
				return 0;
			if (text.size() < length)
				return 0;
			for (size_t i = 1; i < length; ++i)
			{
				if ((byte(i) & 0xC0) != 0x80)
					return 0;
				// Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
				c = (c << 6) | (byte(i) & 0x3F);
			}
			// Refuses overlong forms, surrogates and values past Unicode's end. E0 80 AF decodes
			// to 0x2F, below the minimum of 0x800 for three bytes.
			if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
				return 0;
			return length;
		}
	}

	StatusLine::Fitted StatusLine::Fit(std::string_view text, size_t columns)
	{
		static constexpr char Hex[] = "0123456789ABCDEF";
		Fitted fitted;
		while (!text.empty())
		{
			char32_t c = 0;
			const size_t length = DecodeUtf8(text, c);
			// The length is checked first, since a failed decode can leave a partial value in c.
			const bool control = length == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F);
			// An escape for each byte of what may not be drawn as it is.
			const size_t bytes = length == 0 ? 1 : length;
			// An escape takes four columns per byte, so U+0085, encoded as C2 85, needs eight.
			const size_t width = control ? 4 * bytes : ColumnsOf(c);
			// Stopping before anything is appended keeps characters and escapes whole. Combining
			// marks have width 0 and still fit when the line is full.
			if (fitted.m_Columns + width > columns)
				break;
			if (control)
			{
				for (size_t i = 0; i < bytes; ++i)
				{
					const auto b = static_cast<unsigned char>(text[i]);
					const char escaped[4] = { '\\', 'x', Hex[b >> 4], Hex[b & 15] };
					fitted.m_Text.append(escaped, sizeof(escaped));
				}
			}
			else
				fitted.m_Text.append(text.substr(0, length));
			fitted.m_Columns += width;
			// Advances by bytes, not length: an invalid byte has length 0 and would otherwise loop
			// forever. Decoding resumes at the very next byte.
			text.remove_prefix(bytes);
		}
		return fitted;
	}

	bool StatusLine::IsAvailable()
	{
		return TerminalConsoleBackend::IsTerminal(stderr);
	}

	size_t StatusLine::Width()
	{
#if !defined(_WIN32)
		winsize size{};
		// A reported width of 0 or 1 falls back to 80, so the subtraction in Show never leaves
		// zero columns or wraps around.
		if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
			return size.ws_col;
#endif
		return 80;
	}

	void StatusLine::Show(std::string_view text)
	{
		// The last column stays free: a line that fills it would wrap on
		// some terminals.
		const Fitted fitted = Fit(text, Width() - 1);
		std::lock_guard lock(GetFlushMutex());
		std::string line = "\r";
		line.append(fitted.m_Text);
		// Spaces cover what is left of a longer line: after 30 columns, a text of 20 gets 10
		// spaces.
		if (s_Shown > fitted.m_Columns)
			line.append(s_Shown - fitted.m_Columns, ' ');
		WriteLocked(line);
		// Does not shrink until the line is erased, so in that example it stays 30, the column
		// where the padding ended.
		s_Shown = std::max(s_Shown, fitted.m_Columns);
	}

	void StatusLine::Clear()
	{
		std::lock_guard lock(GetFlushMutex());
		EraseLocked();
	}

	void StatusLine::EraseLocked()
	{
		// Console flushes come through here even when no status line is shown; they then write
		// nothing extra.
		if (s_Shown == 0)
			return;
		const size_t columns = s_Shown;
		s_Shown = 0;
		// The second carriage return puts the cursor back at the first column, where the next text
		// starts.
		WriteLocked("\r" + std::string(columns, ' ') + "\r");
	}
}
} // namespace demomend
