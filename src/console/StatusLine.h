#pragma once

#include <cstddef>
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

	private:
		static size_t Width();
	};
}
} // namespace demomend
