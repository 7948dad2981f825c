/*
 * Feeds hand-assembled bodies to ChatLine::Parse and compares client, chat flag, kind, sender,
 * text and parameter count with a table. Bytes supplies the two leading bytes and Append adds the
 * strings, so the expectations depend on no other encoder. Bodies too short to hold both leading
 * bytes must give no line.
 */
#include "net/ChatLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace demomend;

namespace
{
	std::vector<std::byte> Bytes(std::initializer_list<int> values)
	{
		std::vector<std::byte> bytes;
		for (const int v : values)
			bytes.push_back(std::byte(v));
		return bytes;
	}

	// An empty text still adds its zero byte, which is how the cases spell an empty string;
	// passing false for terminated leaves the string open at the end of the body.
	void Append(std::vector<std::byte>& bytes, std::string_view text, bool terminated = true)
	{
		for (const char c : text)
			bytes.push_back(std::byte(static_cast<unsigned char>(c)));
		if (terminated)
			bytes.push_back(std::byte{ 0 });
	}
}

// Bodies written byte by byte from the layout: client, flag, strings.
TEST(ChatLine, ReadsFormattedAndWholeLines)
{
	struct Case
	{
		const char* name;
		std::vector<std::byte> body;
		uint8_t client;
		bool chat;
		std::optional<std::string> kind;
		std::optional<std::string> sender;
		std::string text;
		size_t parameters;
	};
	std::vector<Case> cases;
	{
		auto b = Bytes({ 7, 1 });
		Append(b, "Msg_Public");
		Append(b, "Alice");
		Append(b, "\x03gl\x01 hf");
		Append(b, "");
		Append(b, "");
		// Every string after the kind counts as a parameter, empty ones too: Alice, the text and
		// two empty strings make 4. The control bytes 3 and 1 are gone from the text.
		cases.push_back({ "format name, four parameters", b, 7, true, "Msg_Public", "Alice", "gl hf", 4 });
	}
	{
		auto b = Bytes({ 0, 0 });
		Append(b, "\x01\x04Round over:\x08 Alice wins");
		cases.push_back({ "whole line with colour codes", b, 0, false, std::nullopt, std::nullopt,
			"Round over: Alice wins", 0 });
	}
	{
		auto b = Bytes({ 2, 1 });
		Append(b, "Msg_Team");
		Append(b, "Bob");
		Append(b, "no end", false);
		cases.push_back({ "last string without its zero byte", b, 2, true, "Msg_Team", "Bob", "no end", 2 });
	}
	{
		auto b = Bytes({ 3, 1 });
		Append(b, "Msg_Rename");
		Append(b, "");
		Append(b, "NewName");
		Append(b, "a");
		Append(b, "b");
		Append(b, "beyond the four");
		// Five strings follow the kind but only four are kept. The first is empty, which gives no
		// sender rather than an empty one.
		cases.push_back({ "empty sender, at most four parameters", b, 3, true, "Msg_Rename", std::nullopt,
			"NewName", 4 });
	}
	cases.push_back({ "no strings at all", Bytes({ 5, 0 }), 5, false, std::nullopt, std::nullopt, "", 0 });

	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::optional<ChatLine> line = ChatLine::Parse(c.body);
		ASSERT_TRUE(line);
		EXPECT_EQ(line->m_Client, c.client);
		EXPECT_EQ(line->m_Chat, c.chat);
		EXPECT_EQ(line->m_Kind, c.kind);
		EXPECT_EQ(line->m_Sender, c.sender);
		EXPECT_EQ(line->m_Text, c.text);
		EXPECT_EQ(line->m_Parameters.size(), c.parameters);
	}

	EXPECT_FALSE(ChatLine::Parse(Bytes({ 1 })));
	EXPECT_FALSE(ChatLine::Parse(Bytes({})));
}
