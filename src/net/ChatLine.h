#pragma once

#include "bitio/BitIOReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace demomend
{
	// The user message type that carries chat lines.
	inline constexpr uint8_t ChatUserMessageType = 4;

	// One chat line of a chat user message. Its body: the sending client's
	// index (8 bits), a chat flag (8 bits), then zero-terminated strings.
	// Either the first is a format name (no control characters) followed by
	// up to four parameters, the sender's name and the text first; or, when
	// the first string begins with a byte 0x01 to 0x08, it is the whole line,
	// with colour codes and no sender.
	struct ChatLine
	{
		int32_t m_Tick = 0;
		uint8_t m_Client = 0;
		bool m_Chat = false;
		// The format name; none for a whole line (or an empty name).
		std::optional<std::string> m_Kind;
		// The first parameter; none for a whole line or an empty name.
		std::optional<std::string> m_Sender;
		// The text without its colour bytes (0x01 to 0x08).
		std::string m_Text;
		// Every parameter after the format name, as recorded (at most four).
		std::vector<std::string> m_Parameters;

		// Reads the body of a chat user message: its bytes, which are taken
		// whole. Nothing when the body is too short for the client and the
		// flag. A last string without its zero byte ends at the body's end.
		static std::optional<ChatLine> Parse(std::span<const std::byte> body);
		// The same from the message's bits.
		static std::optional<ChatLine> Parse(const BitIOReader& payload);
	};

	// The bytes of a payload from its start, the last completed with zero
	// bits; into `bytes`, which keeps its capacity.
	void PayloadBytes(const BitIOReader& payload, std::vector<std::byte>& bytes);

	// The text without the colour bytes 0x01 to 0x08.
	std::string WithoutColourCodes(std::string_view text);
}
