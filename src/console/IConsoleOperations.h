#pragma once

#include <cstdint>

namespace demomend
{
namespace cc
{
	// The console operations the console back end renders escapes with: the
	// screen buffer of a text console, its cursor and its text attributes.
	// Every operation that can fail reports it by its result; the back end
	// turns failures into exceptions.
	class IConsoleOperations
	{
	public:
		// An opaque console handle; a failed lookup gives a handle that every
		// other operation rejects.
		using Handle = void*;

		enum class StandardHandle
		{
			Output,
			Error,
		};

		// A cell position, or a buffer size, in character cells counted from 0.
		struct Coord
		{
			std::int16_t X = 0;
			std::int16_t Y = 0;
			bool operator==(const Coord&) const = default;
		};

		struct ScreenBufferInfo
		{
			Coord Size;                  // columns and rows of the buffer
			Coord Cursor;                // column and row of the cursor
			std::uint16_t Attributes = 0; // attributes of text written from now on
		};

		virtual ~IConsoleOperations() = default;

		virtual Handle GetStandardHandle(StandardHandle which) = 0;

		// Size, cursor and current attributes of the screen buffer.
		virtual bool GetScreenBufferInfo(Handle console, ScreenBufferInfo& info) = 0;

		// Attributes of the text written from now on.
		virtual bool SetTextAttribute(Handle console, std::uint16_t attributes) = 0;

		// Fails when the position lies outside the buffer.
		virtual bool SetCursorPosition(Handle console, Coord position) = 0;

		// Writes the character into `length` consecutive cells from `start`,
		// continuing on the next rows and stopping at the end of the buffer;
		// `written` receives the number of cells written. The cursor and the
		// cells' attributes stay as they are.
		virtual bool FillOutputCharacter(Handle console, char character, std::uint32_t length, Coord start,
			std::uint32_t& written) = 0;

		// Runs the command that clears the console window; returns the
		// command's status (0 on success).
		virtual int RunClearScreenCommand() = 0;
	};
}
} // namespace demomend
