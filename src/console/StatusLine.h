#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace demomend
{
namespace cc
{
	// One line on standard error that updates in place: each update is drawn
	// after a carriage return over the one before, cut to the terminal's
	// width so that it never wraps. Every other console flush erases it
	// first, so that no line of text is mixed with it; it comes back with its
	// next update. Meant for a terminal only: callers ask IsAvailable().
	class StatusLine
	{
	public:
		// Whether standard error is a terminal.
		static bool IsAvailable();

		// Draws the text in place of the status line shown, if any.
		static void Show(std::string_view text);

		// Erases the status line, if one is shown.
		static void Clear();

		// Erases it with the flush mutex already held (the console flushes do).
		static void EraseLocked();

		// Text as the status line draws it, from bytes of any origin (demo
		// names among them): every control character (C0, DEL and C1) and
		// every byte that is not part of valid UTF-8 as a visible escape such
		// as "\x1B", so that nothing of it moves the cursor or talks to the
		// terminal; cut to at most `columns` columns of the terminal, where
		// East Asian wide characters take two and combining ones none, never
		// inside a character or an escape.
		struct Fitted
		{
			std::string m_Text;
			size_t m_Columns = 0;
		};
		static Fitted Fit(std::string_view text, size_t columns);

	private:
		static size_t Width();
	};
}
} // namespace demomend
