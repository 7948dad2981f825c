#pragma once

#if defined(_WIN32)

#include "console/IConsoleOperations.h"

namespace demomend
{
namespace cc
{
	// The console operations of the Windows console: each one is the platform
	// call of the same purpose; clearing runs the shell's "cls".
	class WindowsConsoleOperations final : public IConsoleOperations
	{
	public:
		Handle GetStandardHandle(StandardHandle which) override;
		bool GetScreenBufferInfo(Handle console, ScreenBufferInfo& info) override;
		bool SetTextAttribute(Handle console, std::uint16_t attributes) override;
		bool SetCursorPosition(Handle console, Coord position) override;
		bool FillOutputCharacter(Handle console, char character, std::uint32_t length, Coord start,
			std::uint32_t& written) override;
		int RunClearScreenCommand() override;
	};
}
} // namespace demomend

#endif
