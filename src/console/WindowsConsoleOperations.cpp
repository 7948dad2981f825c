/*
 * Passes console requests to the Win32 console API and hands failure back as a return value,
 * leaving the caller to decide whether to throw. Positions are converted field by field between
 * the interface's Coord and COORD on the way in and out. No state is kept between calls.
 */
#include "console/WindowsConsoleOperations.h"

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

namespace demomend
{
namespace cc
{
	namespace
	{
		COORD ToPlatform(IConsoleOperations::Coord position)
		{
			COORD result;
			result.X = position.X;
			result.Y = position.Y;
			return result;
		}

		IConsoleOperations::Coord FromPlatform(COORD position)
		{
			return IConsoleOperations::Coord{position.X, position.Y};
		}
	}

	IConsoleOperations::Handle WindowsConsoleOperations::GetStandardHandle(StandardHandle which)
	{
		// GetStdHandle can give null or INVALID_HANDLE_VALUE; it is returned as it is, so the
		// failure shows in the next call that uses the handle.
		return ::GetStdHandle(which == StandardHandle::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
	}

	bool WindowsConsoleOperations::GetScreenBufferInfo(Handle console, ScreenBufferInfo& info)
	{
		CONSOLE_SCREEN_BUFFER_INFO platformInfo;
		// On failure info stays untouched. The back end's first query takes this as standard
		// output being redirected.
		if (!::GetConsoleScreenBufferInfo(console, &platformInfo))
			return false;

		info.Size = FromPlatform(platformInfo.dwSize);
		info.Cursor = FromPlatform(platformInfo.dwCursorPosition);
		info.Attributes = platformInfo.wAttributes;
		return true;
	}

	bool WindowsConsoleOperations::SetTextAttribute(Handle console, std::uint16_t attributes)
	{
		return ::SetConsoleTextAttribute(console, attributes) != FALSE;
	}

	bool WindowsConsoleOperations::SetCursorPosition(Handle console, Coord position)
	{
		return ::SetConsoleCursorPosition(console, ToPlatform(position)) != FALSE;
	}

	bool WindowsConsoleOperations::FillOutputCharacter(Handle console, char character, std::uint32_t length,
		Coord start, std::uint32_t& written)
	{
		DWORD count = 0;
		const BOOL ok = ::FillConsoleOutputCharacterA(console, character, length, ToPlatform(start), &count);
		// Copied on failure too, when count may still be its initial 0.
		written = count;
		return ok != FALSE;
	}

	int WindowsConsoleOperations::RunClearScreenCommand()
	{
		// Blocks until the command interpreter ends.
		return std::system("cls");
	}
}
} // namespace demomend

#endif
