// Crafted demos through the tool where what they ask for is spent by an
// observer of the pass (the user report, the export, the verification) or
// by the names, events and values those observers read: an observer that
// runs out fails alone, with its own red line and status 2, and what the
// run writes of the demo is what it writes without that observer; with the
// costs made proportional, the crafted shapes stay within the tool's limits.

#include "DemoBuilder.h"
#include "HostileDemos.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "bitio/BitIOReader.h"
#include "demo/DemoHeader.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace demomend;

namespace
{
	std::vector<std::byte> Shape(const std::string& name, uint32_t count)
	{
		for (const demobuilder::HostileShape& shape : demobuilder::HostileShapes())
		{
			if (name == shape.m_Name)
				return shape.m_Build(count);
		}
		throw std::runtime_error("no shape " + name);
	}

	std::vector<std::string> Lines(const fs::path& path)
	{
		std::ifstream in(path);
		std::vector<std::string> lines;
		for (std::string line; std::getline(in, line);)
			lines.push_back(line);
		return lines;
	}
}

TEST(HostileObservers, AnObserverOutOfItsBudgetFailsAloneAndChangesNothingWritten)
{
	struct Case
	{
		const char* m_Shape;
		uint32_t m_Count;
		std::vector<std::string> m_Options; // the observer's
		const char* m_RedLine;
	};
	const Case cases[] = {
		{ "user_updates", 300, { "-P", "users" },
			"No user report: The \"userinfo\" table" },
		// Each event of 258 bytes exports 2,038 keys of 60 characters.
		{ "event_key_bits", 1000, { "-e", "EXPORT" }, "Failed to export EXPORT: the export stopped." },
		// Coding its keys again costs verification more than decoding them.
		{ "event_key_bits", 2000, { "--verify" }, "Failed to verify the demo: the verification stopped." },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.m_Shape + std::string(" ") + c.m_Options[0]);
		TempDir dir;
		const fs::path demo = dir / "crafted.dem";
		const fs::path exportPath = dir / "crafted.jsonl";
		WriteBytesFile(demo, Shape(c.m_Shape, c.m_Count));

		// Salvage is on: what the run writes must not be cut for what an
		// observer spent.
		std::vector<std::string> args{ "-s", "-i", demo.string(), "-o", (dir / "with.dem").string() };
		for (const std::string& option : c.m_Options)
			args.push_back(option == "EXPORT" ? exportPath.string() : option);
		const ToolResult with = RunTool(args);
		const ToolResult without = RunTool({ "-s", "-i", demo.string(), "-o", (dir / "without.dem").string() });

		std::string redLine = c.m_RedLine;
		if (const size_t at = redLine.find("EXPORT"); at != std::string::npos)
			redLine.replace(at, 6, exportPath.string());
		EXPECT_EQ(with.m_Status, 2) << with.m_Out << with.m_Err;
		EXPECT_NE(with.m_Out.find(redLine), std::string::npos) << with.m_Out;
		EXPECT_EQ(with.m_Out.find("Salvage"), std::string::npos) << with.m_Out;
		EXPECT_FALSE(fs::exists(exportPath));

		EXPECT_EQ(without.m_Status, 0) << without.m_Out << without.m_Err;
		EXPECT_EQ(fs::exists(dir / "with.dem"), fs::exists(dir / "without.dem"));
		if (fs::exists(dir / "with.dem"))
		{
			EXPECT_EQ(ReadFileBytes(dir / "with.dem"), ReadFileBytes(dir / "without.dem"));
		}
	}
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif

// One class of 102,300 properties, each named after a table of a 6,001
// character name: the names are never made in full, so the export and the
// verification take a few megabytes, not a gigabyte.
TEST(HostileObservers, LongTableNamesRepeatedByReferencesStayWithinTheMemoryLimit)
{
	TempDir dir;
	const fs::path demo = dir / "names.dem";
	const std::vector<std::byte> bytes = Shape("property_names", 25);
	WriteBytesFile(demo, bytes);
	const fs::path exportPath = dir / "names.jsonl";
	const ToolResult result = RunTool({ "-i", demo.string(), "-e", exportPath.string(), "--verify" });
	EXPECT_EQ(result.m_Status, 0) << result.m_Out << result.m_Err;

	const long limitKiB = static_cast<long>((8 * bytes.size() + (uint64_t(64) << 20)) / 1024);
	// The bound is the tool's own; AddressSanitizer's shadow memory and freed
	// blocks held in quarantine add to the resident size of a sanitized build.
	if (result.m_MaxRssKiB >= 0 && !kAddressSanitized)
	{
		EXPECT_LE(result.m_MaxRssKiB, limitKiB);
	}

	// The entity's line names every property by the reference path that
	// tells it from the others.
	for (const std::string& line : Lines(exportPath))
	{
		const nlohmann::json value = nlohmann::json::parse(line);
		if (value.at("type") != "entity")
			continue;
		const nlohmann::json& props = value.at("props");
		EXPECT_EQ(props.size(), 102300u);
		EXPECT_EQ(props.at("d0_0.p0"), -1);
		EXPECT_EQ(props.at("d24_3.p1022"), 0);
		return;
	}
	ADD_FAILURE() << "no entity line";
}

// Updates at tick 0, before any net_Tick: the values the baseline set are not
// decoded by the update, so each update's line holds its one value.
TEST(HostileObservers, BaselineValuesAtTickZeroAreNotExportedAgain)
{
	TempDir dir;
	const fs::path demo = dir / "updates.dem";
	const std::vector<std::byte> bytes = Shape("baseline_updates", 300);
	WriteBytesFile(demo, bytes);
	const fs::path exportPath = dir / "updates.jsonl";
	const ToolResult result = RunTool({ "-i", demo.string(), "-e", exportPath.string() });
	ASSERT_EQ(result.m_Status, 0) << result.m_Out << result.m_Err;

	size_t updates = 0;
	for (const std::string& line : Lines(exportPath))
	{
		const nlohmann::json value = nlohmann::json::parse(line);
		if (value.at("type") == "entity" && value.at("action") == "enter")
		{
			// The entering entity shows what the baseline set.
			EXPECT_EQ(value.at("props").size(), 2000u);
			EXPECT_EQ(value.at("props").at("A.f1"), 1.5);
		}
		if (value.at("type") != "entity" || value.at("action") != "update")
			continue;
		SCOPED_TRACE(updates);
		const nlohmann::json& props = value.at("props");
		ASSERT_EQ(props.size(), 1u) << line.substr(0, 200);
		EXPECT_EQ(props.begin().value(), static_cast<double>(updates));
		++updates;
	}
	EXPECT_EQ(updates, 300u);
}

// A tick interval that gives no time, and a last tick no recording reaches:
// salvage keeps those header fields as they were read and says so, and
// writes nothing that is not finite.
TEST(HostileObservers, SalvageKeepsPlaybackFieldsItCannotSet)
{
	struct Case
	{
		const char* m_Name;
		float m_Interval;
		uint32_t m_LastTick;
		bool m_Truncated;
		const char* m_Line; // the yellow line that says what was kept
		uint32_t m_Ticks;   // the ticks written
	};
	const float nan = std::nanf("");
	const float inf = INFINITY;
	const Case cases[] = {
		{ "cut, NaN interval", nan, 40, true, "Kept the header's playback time of 0 s: the tick interval of svc_ServerInfo, nan s, is not usable", 40 },
		{ "cut, infinite interval", inf, 40, true, "Kept the header's playback time of 0 s: the tick interval of svc_ServerInfo, inf s, is not usable", 40 },
		{ "complete, NaN interval", nan, 40, false, "Kept the header's playback time of 0 s: the tick interval of svc_ServerInfo, nan s, is not usable", 40 },
		{ "cut, last tick 0xFFFFFFFF", 0.015625f, 0xFFFFFFFF, true, "Kept the header's playback ticks of 0: the last tick, 4294967295, is not one a recording reaches", 0 },
		{ "complete, last tick 0xFFFFFFFF", 0.015625f, 0xFFFFFFFF, false, "Kept the header's playback ticks of 0: the last tick, 4294967295, is not one a recording reaches", 0 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		TempDir dir;
		const fs::path demo = dir / "fields.dem";
		const fs::path output = dir / "out.dem";
		WriteBytesFile(demo, demobuilder::PlaybackFieldsDemo(c.m_Interval, c.m_LastTick, c.m_Truncated));
		const ToolResult result = RunTool({ "-s", "-i", demo.string(), "-o", output.string() });
		EXPECT_EQ(result.m_Status, 0) << result.m_Out << result.m_Err;
		EXPECT_NE(result.m_Out.find(c.m_Line), std::string::npos) << result.m_Out;
		EXPECT_EQ(result.m_Out.find("Nothing of the demo can be salvaged"), std::string::npos) << result.m_Out;
		EXPECT_EQ(result.m_Out.find("no svc_ServerInfo"), std::string::npos) << result.m_Out;
		EXPECT_EQ(c.m_Truncated, result.m_Out.find("Salvage: cut before") != std::string::npos) << result.m_Out;

		ASSERT_TRUE(fs::exists(output)) << result.m_Out;
		const std::vector<std::byte> written = ReadFileBytes(output);
		DemoHeader header;
		BitIOReader reader = MakeReader(written);
		header.ReadElement(reader);
		EXPECT_EQ(header.m_Value3, c.m_Ticks);
		// The time as read: no interval gives one, or no ticks do.
		EXPECT_EQ(header.m_FloatValue, 0.0f);
	}
}
