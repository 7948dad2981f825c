#pragma once

#include "console/IConsoleBackend.h"
#include "console/IConsoleOperations.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace demomend
{
namespace cc
{
	// Back end for consoles that do not interpret escape sequences: the plain
	// text goes to the C stream, and every escape between the text runs is
	// rendered with console operations (text attributes, cursor movement,
	// clearing). All rendering goes to the standard output's console, for
	// both streams.
	//
	// The console's attributes at start are read when the first stream is
	// constructed and are what rendition code 0 restores. If that first query
	// fails, standard output is not a console: the text is then written with
	// its escapes left out, and nothing is rendered.
	class WindowsConsoleBackend final : public IConsoleBackend
	{
	public:
		// Escapes whose text between ESC and 'm' is longer than this are
		// rejected as unknown.
		static constexpr std::size_t MaxEscapeLength = 255;

		explicit WindowsConsoleBackend(IConsoleOperations& console);

		void OnStreamConstructed() override;
		void Write(std::FILE* stream, std::string_view bytes) override;

	private:
		enum class ConsoleState
		{
			Unread,     // the start attributes have not been read yet
			Console,    // standard output is a console; escapes are rendered
			NotConsole, // standard output is not a console; escapes are left out
		};

		void ReadDefaultAttributes();
		void Render(std::string_view escape);
		void ApplyRendition(long long code);
		void MoveCursor(long long distance, char direction);
		void PlaceCursor(long long column, long long row);
		void ClearToEndOfLine();

		IConsoleOperations::Handle OutputHandle();
		IConsoleOperations::ScreenBufferInfo QueryScreenBuffer(IConsoleOperations::Handle console);

		IConsoleOperations& m_Console;
		ConsoleState m_State = ConsoleState::Unread;
		std::uint16_t m_DefaultAttributes = 0;
	};
}
} // namespace demomend
