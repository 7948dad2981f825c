/*
 * Simulates a console screen in memory for testing code that drives one. Each console operation
 * first passes through Enter, which counts the call and decides whether it is to fail; handle and
 * coordinates are checked next, and the screen state changes only after that, so a failed call
 * leaves the screen as it was.
 */
#include "console/SimulatedConsole.h"

#include <algorithm>

using namespace demomend;

namespace demomend::cc::test
{
	SimulatedConsole::SimulatedConsole(std::int16_t width, std::int16_t height, std::uint16_t attributes, char filler)
		: m_Size{width, height},
		  m_DefaultAttributes(attributes),
		  m_Attributes(attributes),
		  m_Rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), filler))
	{
	}

	bool SimulatedConsole::Enter(Operation operation)
	{
		++m_Calls[Index(operation)];
		return !m_Failing[Index(operation)];
	}

	void SimulatedConsole::SetFailing(Operation operation, bool failing)
	{
		m_Failing[Index(operation)] = failing;
	}

	bool SimulatedConsole::Contains(Coord position) const
	{
		return position.X >= 0 && position.X < m_Size.X && position.Y >= 0 && position.Y < m_Size.Y;
	}

	IConsoleOperations::Handle SimulatedConsole::GetStandardHandle(StandardHandle which)
	{
		if (!Enter(Operation::GetStandardHandle))
			return nullptr;
		// The addresses of two members serve as handles: they differ from each other and are never
		// null, which is left to mean failure.
		return which == StandardHandle::Output ? &m_OutputHandle : &m_ErrorHandle;
	}

	bool SimulatedConsole::GetScreenBufferInfo(Handle console, ScreenBufferInfo& info)
	{
		// Enter stands first in the condition so that a call with a wrong handle is still counted.
		if (!Enter(Operation::GetScreenBufferInfo) || console != &m_OutputHandle)
			return false;
		info.Size = m_Size;
		info.Cursor = m_Cursor;
		info.Attributes = m_Attributes;
		return true;
	}

	bool SimulatedConsole::SetTextAttribute(Handle console, std::uint16_t attributes)
	{
		if (!Enter(Operation::SetTextAttribute) || console != &m_OutputHandle)
			return false;
		m_Attributes = attributes;
		// The stream position tells how much text was written before this change, so a test can
		// see which text got which attributes. Failed calls are not recorded.
		if (m_Observed)
			m_AttributeChanges.push_back({std::ftell(m_Observed), attributes});
		return true;
	}

	bool SimulatedConsole::SetCursorPosition(Handle console, Coord position)
	{
		if (!Enter(Operation::SetCursorPosition) || console != &m_OutputHandle || !Contains(position))
			return false;
		m_Cursor = position;
		return true;
	}

	bool SimulatedConsole::FillOutputCharacter(Handle console, char character, std::uint32_t length, Coord start,
		std::uint32_t& written)
	{
		// Cleared before the checks, so that a failed call reports no cells written.
		written = 0;
		if (!Enter(Operation::FillOutputCharacter) || console != &m_OutputHandle || !Contains(start))
			return false;

		// Cells follow each other row by row; filling stops at the end of the buffer.
		const size_t width = static_cast<size_t>(m_Size.X);
		const size_t first = static_cast<size_t>(start.Y) * width + static_cast<size_t>(start.X);
		const size_t total = width * static_cast<size_t>(m_Size.Y);
		// Contains(start) keeps first below total, so the subtraction cannot wrap. In an 80 by 25
		// buffer, starting at X 70, Y 24 is cell 1990 of 2000, and a length of 100 fills 10 cells.
		const size_t count = std::min<size_t>(length, total - first);
		for (size_t cell = first; cell < first + count; ++cell)
			m_Rows[cell / width][cell % width] = character;
		written = static_cast<std::uint32_t>(count);
		return true;
	}

	int SimulatedConsole::RunClearScreenCommand()
	{
		if (!Enter(Operation::ClearScreen))
			return 1;
		// Counts successful clears only, while Calls also includes those made to fail.
		++m_ClearScreenCount;
		for (std::string& row : m_Rows)
			row.assign(row.size(), ' ');
		m_Cursor = Coord{};
		return 0;
	}
}
