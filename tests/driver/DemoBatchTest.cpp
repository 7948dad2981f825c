#include "bitio/KeptBlocks.h"
#include "common/PrintFlags.h"
#include "driver/DemoBatch.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "SampleDemos.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace demomend;

namespace fs = std::filesystem;

namespace
{
	// A tree of demos: two that need repair (one in a subfolder), one that
	// needs nothing, a truncated one that salvage cannot help and one it can,
	// and a folder whose "repaired" is a file.
	void BuildTree(const fs::path& root)
	{
		const std::vector<std::byte> everyKind = demobuilder::EveryKindDemo();
		WriteBytesFile(root / "good.dem", everyKind);
		WriteBytesFile(root / "sub" / "good.dem", everyKind);
		DemoBuilder plain;
		plain.Header().Command(MakeSyncTick(1)).Command(MakeConsoleCommand(1, "echo plain")).Stop();
		WriteBytesFile(root / "plain.dem", plain.Bytes());
		DemoBuilder truncated;
		truncated.Header().Command(MakeSyncTick(1)); // no dem_stop
		WriteBytesFile(root / "broken.dem", truncated.Bytes());
		// Cut short in its last commands: salvage keeps the rest.
		WriteBytesFile(root / "cut.dem", std::vector<std::byte>(everyKind.begin(), everyKind.end() - 30));
		WriteBytesFile(root / "blocked" / "x.dem", everyKind);
		WriteTextFile(root / "blocked" / "repaired", "a file in the way");
	}

	// Every file under the folder with its contents, and every folder.
	std::map<std::string, std::string> Snapshot(const fs::path& root)
	{
		std::map<std::string, std::string> files;
		for (const auto& entry : fs::recursive_directory_iterator(root))
		{
			const std::string name = fs::relative(entry.path(), root).string();
			if (entry.is_directory())
				files[name + "/"] = "";
			else
			{
				std::ifstream file(entry.path(), std::ios::binary);
				files[name] = std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
			}
		}
		return files;
	}

	std::string Lines(const std::vector<std::string>& lines)
	{
		std::string text;
		for (const std::string& line : lines)
			text += line + "\n";
		return text;
	}
}

TEST(DemoBatch, JobsPrintAndWriteWhatOneJobDoes)
{
	struct Case
	{
		const char* name;
		std::vector<std::string> lines;
		std::vector<std::string> options;
		int status;
		std::vector<std::string> notWritten; // folders the batch stopped before
	};
	const Case cases[] = {
		{ "all good", { "good.dem", "plain.dem", "sub/good.dem", "good.dem", "plain.dem", "sub/good.dem", "good.dem" },
			{}, 0, {} },
		{ "malformed demo in the middle", { "good.dem", "plain.dem", "broken.dem", "sub/good.dem", "good.dem" }, {}, 2,
			{ "sub/repaired" } },
		{ "missing demo", { "good.dem", "missing.dem", "sub/good.dem" }, {}, 1, { "sub/repaired" } },
		{ "output folder cannot be made", { "plain.dem", "blocked/x.dem", "sub/good.dem" }, {}, 1,
			{ "sub/repaired" } },
		// The second demo is the first one's repaired copy: read only once written.
		{ "output of an earlier demo", { "good.dem", "repaired/good.dem", "plain.dem", "./repaired/../repaired/good.dem" },
			{}, 0, {} },
		{ "traces of several demos", { "good.dem", "plain.dem", "sub/good.dem", "broken.dem", "good.dem" },
			{ "-P", "vars", "-P", "net", "-P", "users", "--print=stringtables" }, 2, {} },
		{ "salvage", { "cut.dem", "good.dem", "plain.dem", "sub/good.dem", "cut.dem" }, { "-s" }, 0, {} },
		{ "salvage that cannot keep anything", { "cut.dem", "plain.dem", "broken.dem", "sub/good.dem" },
			{ "--salvage" }, 2, { "sub/repaired" } },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		struct Run
		{
			ToolResult result;
			std::map<std::string, std::string> files;
		};
		auto run = [&](std::vector<std::string> jobs) {
			TempDir dir;
			BuildTree(dir.Path());
			WriteTextFile(dir / "list.txt", Lines(c.lines));
			std::vector<std::string> args{ "-i", "list.txt" };
			args.insert(args.end(), c.options.begin(), c.options.end());
			args.insert(args.end(), jobs.begin(), jobs.end());
			Run r{ RunTool(args, dir.Path()), Snapshot(dir.Path()) };
			for (const std::string& folder : c.notWritten)
				EXPECT_FALSE(fs::exists(dir / folder)) << folder;
			return r;
		};
		const Run one = run({ "-j", "1" });
		EXPECT_EQ(one.result.m_Status, c.status) << one.result.m_Out << one.result.m_Err;
		// More jobs than demos, fewer, and the default (one a hardware thread).
		for (const std::vector<std::string>& jobs : { std::vector<std::string>{ "-j", "8" },
				 std::vector<std::string>{ "--jobs=2" }, std::vector<std::string>{} })
		{
			SCOPED_TRACE(::testing::PrintToString(jobs));
			const Run many = run(jobs);
			EXPECT_EQ(many.result.m_Status, one.result.m_Status);
			EXPECT_EQ(many.result.m_Out, one.result.m_Out);
			EXPECT_EQ(many.result.m_Err, one.result.m_Err);
			EXPECT_EQ(many.files, one.files);
		}
	}
}

TEST(DemoBatch, LargeDemosGiveTheSameOutputAfterOthersOnTheirJob)
{
	// A job keeps the blocks of a large demo's bytes and output for the next
	// demo it runs. Demos of a few MiB, cut short and salvaged (so written),
	// after larger and smaller ones: each written copy is the one the demo
	// gives alone, in a process of its own, and the console text does not
	// depend on the jobs.
	TempDir dir;
	auto large = [](size_t commands) {
		DemoBuilder demo;
		demo.Header();
		demobuilder::AppendSampleWorld(demo);
		demo.Command(MakeSyncTick(1));
		for (size_t i = 0; i < commands; ++i)
		{
			const uint32_t tick = 2 + uint32_t(i);
			demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, tick, {}));
			demo.Command(MakeConsoleCommand(tick, "echo " + std::string(1000, char('a' + i % 26))));
		}
		demo.Stop();
		return demo.Bytes();
	};
	const std::vector<std::byte> bytes = large(2000);
	const std::vector<std::byte> larger = large(3500);
	WriteBytesFile(dir / "large.dem", bytes);
	WriteBytesFile(dir / "larger.dem", larger);
	WriteBytesFile(dir / "cut.dem", std::vector<std::byte>(bytes.begin(), bytes.end() - 30));
	WriteBytesFile(dir / "cutlarger.dem", std::vector<std::byte>(larger.begin(), larger.end() - 30));
	fs::copy_file(dir / "cut.dem", dir / "cut2.dem");
	WriteTextFile(dir / "list.txt", Lines({ "larger.dem", "cut.dem", "large.dem", "cutlarger.dem", "cut2.dem" }));

	std::map<std::string, std::vector<std::byte>> alone;
	for (const char* name : { "cut.dem", "cutlarger.dem", "cut2.dem" })
	{
		const ToolResult r = RunTool({ "-s", "-i", name, "-o", "alone.dem" }, dir.Path());
		ASSERT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
		alone[name] = ReadFileBytes(dir / "alone.dem");
		ASSERT_GT(alone[name].size(), KeptBlocks::MinimumSize);
	}
	ToolResult one;
	for (const char* jobs : { "1", "2" })
	{
		SCOPED_TRACE(jobs);
		fs::remove_all(dir / "out");
		const ToolResult r = RunTool({ "-s", "-i", "list.txt", "-j", jobs, "-O", "out" }, dir.Path());
		EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
		if (one.m_Status < 0)
			one = r;
		EXPECT_EQ(r.m_Out, one.m_Out);
		EXPECT_EQ(r.m_Err, one.m_Err);
		for (const auto& [name, written] : alone)
			EXPECT_EQ(ReadFileBytes(dir / "out" / name), written) << name;
	}
}

TEST(DemoBatch, JobsHaveNoEffectOnASingleDemo)
{
	TempDir dir;
	BuildTree(dir.Path());
	const ToolResult plain = RunTool({ "-i", "good.dem", "-o", "out.dem" }, dir.Path());
	const std::vector<char> written = [&] {
		std::ifstream f(dir / "out.dem", std::ios::binary);
		return std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
	}();
	fs::remove(dir / "out.dem");
	const ToolResult jobs = RunTool({ "-j", "4", "-i", "good.dem", "-o", "out.dem" }, dir.Path());
	EXPECT_EQ(plain.m_Status, 0);
	EXPECT_EQ(jobs.m_Status, 0);
	EXPECT_EQ(jobs.m_Out, plain.m_Out);
	EXPECT_EQ(jobs.m_Err, plain.m_Err);
	std::ifstream f(dir / "out.dem", std::ios::binary);
	EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), written);
	EXPECT_FALSE(written.empty());
}

TEST(DemoBatch, PassesThatReachTheHeldLimitWaitForTheirTurn)
{
	// A held limit far below one demo's trace: every pass but the one whose
	// turn it is soon waits in a flush, and the text still comes out whole and
	// in order, on both streams.
	TempDir dir;
	BuildTree(dir.Path());
	std::vector<BatchDemo> demos;
	for (const char* name : { "good.dem", "sub/good.dem", "plain.dem", "good.dem", "sub/good.dem", "broken.dem" })
	{
		const fs::path path = dir / name;
		demos.push_back({ path.string(), (path.parent_path() / "repaired").string(),
			(path.parent_path() / "repaired" / path.filename()).string(), {} });
	}

	auto run = [&](unsigned jobs, size_t limit, size_t count) {
		ConsoleCapture capture;
		size_t at = 0;
		const int status = DemoBatch(jobs, limit).Run([&](BatchDemo& demo) {
			if (at == count)
				return false;
			demo = demos[at++];
			return true;
		});
		return std::make_pair(status, capture.All());
	};

	PrintFlagsGuard flags({ .net = true, .vars = true, .users = true });
	for (size_t count : { demos.size(), size_t(5) })
	{
		SCOPED_TRACE(count);
		const auto one = run(1, DemoBatch::DefaultHeldOutputLimit, count);
		EXPECT_EQ(one.first, count == demos.size() ? 2 : 0);
		EXPECT_GT(one.second.size(), 4 * 256u);
		for (size_t limit : { size_t(1), size_t(256) })
		{
			const auto many = run(3, limit, count);
			EXPECT_EQ(many.first, one.first);
			EXPECT_EQ(many.second, one.second);
		}
	}
}
