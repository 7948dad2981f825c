#pragma once

#include "console/IConsoleOperations.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace demomend;

namespace demomend::cc::test
{
	// A console screen buffer in memory, behaving as the console operations
	// are documented to: a grid of cells with a cursor and the current text
	// attributes. Only the standard output handle refers to it. Every
	// operation can be made to fail, and every call is counted.
	class SimulatedConsole final : public IConsoleOperations
	{
	public:
		enum class Operation
		{
			GetStandardHandle,
			GetScreenBufferInfo,
			SetTextAttribute,
			SetCursorPosition,
			FillOutputCharacter,
			ClearScreen,
			Count,
		};

		// An attribute change, with how many bytes the observed output held
		// when it happened.
		struct AttributeChange
		{
			long OutputBytes = 0;
			std::uint16_t Attributes = 0;
			bool operator==(const AttributeChange&) const = default;
		};

		// A buffer of `width` by `height` cells, all holding `filler`, with the
		// given attributes as the console's defaults and current attributes.
		SimulatedConsole(std::int16_t width, std::int16_t height, std::uint16_t attributes, char filler = '#');

		Handle GetStandardHandle(StandardHandle which) override;
		bool GetScreenBufferInfo(Handle console, ScreenBufferInfo& info) override;
		bool SetTextAttribute(Handle console, std::uint16_t attributes) override;
		bool SetCursorPosition(Handle console, Coord position) override;
		bool FillOutputCharacter(Handle console, char character, std::uint32_t length, Coord start,
			std::uint32_t& written) override;
		int RunClearScreenCommand() override;

		// Makes the operation fail (or succeed again) from now on.
		void SetFailing(Operation operation, bool failing);
		int Calls(Operation operation) const { return m_Calls[Index(operation)]; }

		// Records the size of this stream's output at every attribute change.
		void ObserveOutput(std::FILE* stream) { m_Observed = stream; }
		const std::vector<AttributeChange>& AttributeChanges() const { return m_AttributeChanges; }

		std::uint16_t DefaultAttributes() const { return m_DefaultAttributes; }
		std::uint16_t Attributes() const { return m_Attributes; }
		Coord Cursor() const { return m_Cursor; }
		const std::string& Row(std::int16_t row) const { return m_Rows.at(static_cast<size_t>(row)); }
		int ClearScreenCount() const { return m_ClearScreenCount; }

	private:
		static size_t Index(Operation operation) { return static_cast<size_t>(operation); }
		// Counts the call; false when the call is to fail.
		bool Enter(Operation operation);
		bool Contains(Coord position) const;

		Coord m_Size;
		Coord m_Cursor;
		std::uint16_t m_DefaultAttributes;
		std::uint16_t m_Attributes;
		std::vector<std::string> m_Rows;
		int m_ClearScreenCount = 0;

		std::array<int, static_cast<size_t>(Operation::Count)> m_Calls{};
		std::array<bool, static_cast<size_t>(Operation::Count)> m_Failing{};

		std::FILE* m_Observed = nullptr;
		std::vector<AttributeChange> m_AttributeChanges;

		// The handles: the output one refers to this console, the error one
		// to something that is not a console.
		char m_OutputHandle = 0;
		char m_ErrorHandle = 0;
	};
}
