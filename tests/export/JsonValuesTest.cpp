// How the export writes text and floats, read back with an independent parser.

#include "ExportTestSupport.h"

#include "demo/DemoHeader.h"
#include "export/JsonLinesExporter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace demomend;

using nlohmann::json;

namespace
{
	// The header line of an export of nothing but a header.
	std::string HeaderLine(const DemoHeader& header)
	{
		// The stream has no name to clean up and is removed once closed. It is open for both
		// writing and reading, which the steps below rely on.
		std::FILE* file = std::tmpfile();
		if (!file)
			throw std::runtime_error("tmpfile failed");
		// With the header as the sole kind there is no summary line, so the file holds exactly one
		// line.
		ExportKinds kinds = ExportKinds::None();
		kinds.Add(ExportKind::Header);
		{
			// The inner scope ends the exporter before the file is read. The stream must still be
			// open afterwards, as this function rewinds and closes it itself.
			JsonLinesExporter exporter(file, header, kinds);
			EXPECT_TRUE(exporter.Finish());
		}
		// C requires repositioning between writing to a stream and reading from it.
		std::rewind(file);
		std::string text;
		// An int keeps EOF apart from a byte of value 0xFF.
		for (int c; (c = std::fgetc(file)) != EOF;)
			text.push_back(static_cast<char>(c));
		std::fclose(file);
		EXPECT_TRUE(text.ends_with("\n"));
		EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
		return text.substr(0, text.size() - 1);
	}

	// Copies the bytes straight into a header field, valid UTF-8 or not. At most N - 1 are copied
	// and the rest stays zero, so the text is always terminated; longer text is cut.
	template<size_t N>
	void SetField(std::array<char, N>& field, const std::string& bytes)
	{
		field.fill(0);
		std::memcpy(field.data(), bytes.data(), std::min(bytes.size(), N - 1));
	}
}

TEST(JsonValues, TextIsValidUtf8WithInvalidBytesAsTheirCodePoints)
{
	struct Case
	{
		const char* m_Name;
		std::string m_Bytes;
		std::string m_Parsed;     // what a parser reads back, as UTF-8
		const char* m_Escaped;    // how it stands in the line, or null
	};
	// Each byte of an invalid sequence becomes the code point of its own value: FF is read back as
	// U+00FF, which is C3 BF in UTF-8, and the three bytes of the surrogate give three code
	// points. The valid F0 9F 98 80 is U+1F600, beyond four hex digits, so it is escaped as the
	// pair D83D DE00.
	const Case cases[] = {
		{ "quotes and backslashes", "say \"hi\" \\ back", "say \"hi\" \\ back", "say \\\"hi\\\" \\\\ back" },
		{ "control bytes", "a\x01z\x1f\t\n\x7f", "a\x01z\x1f\t\n\x7f", "a\\u0001z\\u001F\\t\\n\x7f" },
		{ "valid UTF-8 of every length", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
			"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\\u00E9 \\u20AC \\uD83D\\uDE00" },
		{ "a byte that never starts a sequence", "\xFF", "\xC3\xBF", "\\u00FF" },
		{ "a sequence cut short", "\xC3(", "\xC3\x83(", "\\u00C3(" },
		{ "a surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", "\\u00ED\\u00A0\\u0080" },
		{ "an overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF", "\\u00C0\\u00AF" },
		{ "beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80", "\\u00F4\\u0090\\u0080\\u0080" },
		{ "a continuation byte alone, then valid text", "\x80\xC3\xA9", "\xC2\x80\xC3\xA9", "\\u0080\\u00E9" },
	};
	for (const Case& c : cases)
	{
		DemoHeader header;
		SetField(header.m_Text1, c.m_Bytes);
		const std::string line = HeaderLine(header);
		// Where char is signed, a byte from 0x80 up is negative and would pass the comparison
		// without the cast.
		for (char ch : line)
			EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << c.m_Name << ": the line is ASCII";
		const json value = json::parse(line);
		EXPECT_EQ(value.at("server").get<std::string>(), c.m_Parsed) << c.m_Name;
		// Parsing alone cannot tell an escape from the raw character, so the written form is
		// searched for as well.
		EXPECT_NE(line.find(std::string("\"server\":\"") + c.m_Escaped + "\""), std::string::npos)
			<< c.m_Name << ": " << line;
	}
}

TEST(JsonValues, FloatsInTheirShortestFormAndSpecialValuesAsStrings)
{
	struct Case
	{
		float m_Value;
		const char* m_Text;
	};
	// JSON has no number for NaN or infinity, hence the quoted strings; a NaN with its sign bit
	// set reads the same as one without. Negative zero keeps its ".0", since a parser may take -0
	// for an integer and lose the sign.
	const Case cases[] = {
		{ 12.5f, "12.5" },
		{ 0.1f, "0.1" },
		{ -0.0f, "-0.0" },
		{ 16777216.0f, "16777216" },
		{ std::numeric_limits<float>::denorm_min(), "1e-45" },
		{ std::numeric_limits<float>::max(), "3.4028235e+38" },
		{ 1.0f / 3.0f, "0.33333334" },
		{ std::numeric_limits<float>::quiet_NaN(), "\"NaN\"" },
		{ std::bit_cast<float>(uint32_t(0xFFC00000)), "\"NaN\"" },
		{ std::numeric_limits<float>::infinity(), "\"Infinity\"" },
		{ -std::numeric_limits<float>::infinity(), "\"-Infinity\"" },
	};
	for (const Case& c : cases)
	{
		DemoHeader header;
		header.SetPlaybackTime(c.m_Value);
		const std::string line = HeaderLine(header);
		// The comma marks the end of the value, so a longer form such as 12.50 does not match
		// 12.5.
		EXPECT_NE(line.find(std::string("\"playback_time\":") + c.m_Text + ","), std::string::npos)
			<< c.m_Text << ": " << line;
		const json value = json::parse(line).at("playback_time");
		if (value.is_number())
		{
			// Comparing bits tells -0.0 from 0.0, which == would treat as equal.
			EXPECT_EQ(std::bit_cast<uint32_t>(value.get<float>()), std::bit_cast<uint32_t>(c.m_Value)) << c.m_Text;
		}
	}
}

TEST(JsonValues, ExportKindsParse)
{
	struct Case
	{
		const char* m_Text;
		bool m_Valid;
		std::vector<ExportKind> m_Kinds;
		const char* m_Unknown;
	};
	// Blanks are dropped around a name but not inside it, so "game event" is reported whole. A
	// trailing comma leaves an empty last name, which is unknown, and names are case-sensitive.
	const Case cases[] = {
		{ "game_event,player", true, { ExportKind::GameEvent, ExportKind::Player }, "" },
		{ "header,server_info,classes,player,game_event,entity,temp_entity,string_table_entry,summary", true,
			{ ExportKind::Header, ExportKind::ServerInfo, ExportKind::Classes, ExportKind::Player, ExportKind::GameEvent,
				ExportKind::Entity, ExportKind::TempEntity, ExportKind::StringTableEntry, ExportKind::Summary },
			"" },
		{ "entity", true, { ExportKind::Entity }, "" },
		{ "entity,entities", false, {}, "entities" },
		{ "Entity", false, {}, "Entity" },
		{ "entity,", false, {}, "" },
		// Blanks around a name, as a shell user writes a list.
		{ "game_event, player", true, { ExportKind::GameEvent, ExportKind::Player }, "" },
		{ " entity ,\tplayer\t", true, { ExportKind::Entity, ExportKind::Player }, "" },
		{ "entity, ", false, {}, "" },
		{ "game event", false, {}, "game event" },
		{ "", false, {}, "" },
	};
	for (const Case& c : cases)
	{
		// The starting text shows that Parse really sets `unknown`, even where the rejected name
		// is empty.
		std::string unknown = "unchanged";
		const std::optional<ExportKinds> kinds = ExportKinds::Parse(c.m_Text, unknown);
		ASSERT_EQ(kinds.has_value(), c.m_Valid) << c.m_Text;
		if (!kinds)
		{
			EXPECT_EQ(unknown, c.m_Unknown) << c.m_Text;
			continue;
		}
		ExportKinds expected = ExportKinds::None();
		for (ExportKind kind : c.m_Kinds)
			expected.Add(kind);
		EXPECT_TRUE(*kinds == expected) << c.m_Text;
	}
}
