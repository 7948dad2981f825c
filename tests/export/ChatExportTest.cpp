// Chat lines and raw user messages in the export: written only when named.

#include "ExportTestSupport.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "SampleDemos.h"

#include <gtest/gtest.h>

using nlohmann::json;

// Exports the same demo twice, first with the default kinds and then with an explicit list, and
// compares what each file holds.
TEST(ChatExport, ChatAndUserMessagesOnlyWhenNamed)
{
	TempDir dir;
	const std::vector<std::byte> demo = demobuilder::MatchDemo();
	// The stream is a temporary, so it is closed at the end of this statement and the file is
	// complete before the tool opens it.
	std::ofstream(dir / "match.dem", std::ios::binary)
		.write(reinterpret_cast<const char*>(demo.data()), static_cast<std::streamsize>(demo.size()));

	const ToolResult all = RunTool({ "-i", (dir / "match.dem").string(), "-o", (dir / "out.dem").string(), "-e",
		(dir / "all.jsonl").string() });
	ASSERT_EQ(all.m_Status, 0) << all.m_Out;
	const ExportLines plain = ReadExport(dir / "all.jsonl");
	EXPECT_TRUE(plain.OfType("chat").empty());
	EXPECT_TRUE(plain.OfType("user_message").empty());
	// A kind that was not exported has no key in the counts, rather than a zero.
	EXPECT_FALSE(plain.OfType("summary").back().at("counts").contains("chat"));

	const ToolResult named = RunTool({ "-i", (dir / "match.dem").string(), "-o", (dir / "out.dem").string(), "-e",
		(dir / "chat.jsonl").string(), "--export-only", "chat,user_message,summary" });
	ASSERT_EQ(named.m_Status, 0) << named.m_Out;
	const ExportLines lines = ReadExport(dir / "chat.jsonl");
	// Compared as parsed values, so key order does not matter, but the order of the lines does.
	EXPECT_EQ(lines.OfType("chat"),
		(std::vector<json>{
			json::parse(R"({"type":"chat","tick":1001,"client":1,"kind":"Msg_Public","sender":"Alice","text":"gl hf"})"),
			json::parse(
				R"({"type":"chat","tick":1002,"client":0,"kind":null,"sender":null,"text":"Round over: Alice wins"})") }));
	const std::vector<json> messages = lines.OfType("user_message");
	// Must stop the test on failure, since the lines below index into the list.
	ASSERT_EQ(messages.size(), 3u);
	// 24 bits are three bytes, hence six hex digits.
	EXPECT_EQ(messages[1], json::parse(R"({"type":"user_message","tick":1001,"message_type":12,"bits":24,"data":"070809"})"));
	EXPECT_EQ(messages[0].at("message_type"), 4);
	EXPECT_EQ(messages[0].at("data").get<std::string>().substr(0, 4), "0101");
	// The whole object is compared: the summary line does not count itself.
	EXPECT_EQ(lines.OfType("summary").back().at("counts"), json::parse(R"({"chat":2,"user_message":3})"));
}
