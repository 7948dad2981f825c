/*
 * Turns the body of a chat message into a ChatLine. The bit overload first unpacks the payload
 * into bytes; the byte overload then walks the strings with one shared position, and the first
 * character of the first string decides between a whole coloured line and a format name with
 * parameters. m_Tick is not set here.
 */
#include "net/ChatLine.h"

#include <string_view>

namespace demomend
{
	namespace
	{
		bool IsColourCode(char c) { return c >= 0x01 && c <= 0x08; }

		// The next zero-terminated string from `at`, which moves past its
		// zero byte (or to the end).
		std::string_view NextString(std::span<const std::byte> body, size_t& at)
		{
			const size_t start = at;
			while (at < body.size() && body[at] != std::byte{ 0 })
				++at;
			const std::string_view text(reinterpret_cast<const char*>(body.data()) + start, at - start);
			// Without a zero byte the position stays at the end, which also stops the caller's
			// loop.
			if (at < body.size())
				++at;
			return text;
		}
	}

	std::string WithoutColourCodes(std::string_view text)
	{
		std::string clean;
		clean.reserve(text.size());
		for (const char c : text)
		{
			if (!IsColourCode(c))
				clean += c;
		}
		return clean;
	}

	std::optional<ChatLine> ChatLine::Parse(std::span<const std::byte> body)
	{
		if (body.size() < 2)
			return std::nullopt;
		ChatLine line;
		line.m_Client = static_cast<uint8_t>(body[0]);
		line.m_Chat = body[1] != std::byte{ 0 };
		size_t at = 2;
		const std::string_view first = NextString(body, at);
		if (!first.empty() && IsColourCode(first.front()))
		{
			line.m_Text = WithoutColourCodes(first);
			return line;
		}
		if (!first.empty())
			line.m_Kind = std::string(first);
		// An empty string between two zero bytes still counts as a parameter, so later ones keep
		// their places.
		for (int i = 0; i < 4 && at < body.size(); ++i)
			line.m_Parameters.emplace_back(NextString(body, at));
		if (!line.m_Parameters.empty() && !line.m_Parameters[0].empty())
			line.m_Sender = line.m_Parameters[0];
		if (line.m_Parameters.size() > 1)
			line.m_Text = WithoutColourCodes(line.m_Parameters[1]);
		return line;
	}

	std::optional<ChatLine> ChatLine::Parse(const BitIOReader& payload)
	{
		std::vector<std::byte> bytes;
		PayloadBytes(payload, bytes);
		return Parse(bytes);
	}

	void PayloadBytes(const BitIOReader& payload, std::vector<std::byte>& bytes)
	{
		BitIOReader reader = payload;
		// The copy starts at the payload's current position, so it is rewound; the payload itself
		// does not move.
		reader.Seek(BitPosition(), Seek::Start);
		bytes.clear();
		while (reader.RemainingBits() >= 8)
			bytes.push_back(static_cast<std::byte>(reader.ReadUBits(8)));
		// 12 bits give two bytes, the second holding the last 4 in its low bits.
		if (const uint64_t rest = reader.RemainingBits())
			bytes.push_back(static_cast<std::byte>(reader.ReadUBits(uint8_t(rest))));
	}
}
