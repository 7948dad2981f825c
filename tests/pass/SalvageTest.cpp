// --salvage: a demo cut short or damaged keeps every command before the one
// that fails, ends with dem_stop and gets its header's playback fields from
// what was kept; a complete demo gets plainly wrong playback fields set.
// Every output processes cleanly again, without --salvage, needing neither
// repair nor salvage.

#include "demo/DemoHeader.h"
#include "pass/DemoPass.h"
#include "driver/Options.h"
#include "driver/ProcessDemo.h"
#include "net/NetPrintMessage.h"
#include "support/ConsoleCapture.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "SampleDemos.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace demomend;

namespace fs = std::filesystem;

namespace
{
	using Bytes = std::vector<std::byte>;

	constexpr float TickInterval = 0.015625f; // the sample server's

	struct SalvageOn
	{
		SalvageOn() { g_Salvage = true; }
		~SalvageOn() { g_Salvage = false; }
	};

	struct Command
	{
		uint64_t m_Offset;
		uint32_t m_Tick;
		bool m_Packet;
	};

	// The sample world, a sync tick, the sample packets, then three small
	// commands: a packet with one message, a console command and an empty
	// packet; dem_stop, then `tail`.
	struct ShortDemo
	{
		Bytes m_Bytes;
		std::vector<Command> m_Commands;
		uint64_t m_StopOffset = 0;

		explicit ShortDemo(const DemoHeader& header, std::initializer_list<uint8_t> tail = {})
		{
			DemoBuilder b;
			b.Header(header);
			auto add = [&](const IDemoCommand& command, uint32_t tick) {
				m_Commands.push_back({ b.Size(), tick, command.GetType() == DemoCommandType::dem_packet });
				b.Command(command);
			};
			add(*demobuilder::SampleGameTables(0), 0);
			add(*PacketBuilder::MakeCommand(DemoCommandType::dem_signon, 0, demobuilder::SampleSignonMessages()), 0);
			add(MakeSyncTick(1), 1);
			uint32_t tick = 2;
			for (const NetMessageList& messages : demobuilder::SamplePacketMessages())
			{
				add(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, tick, messages), tick);
				++tick;
			}
			auto print = std::make_shared<NetPrintMessage>();
			print->m_Message = "last words";
			add(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, tick, { print }), tick);
			add(MakeConsoleCommand(tick + 1, "disconnect"), tick + 1);
			add(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, tick + 2, {}), tick + 2);
			m_StopOffset = b.Size();
			b.Stop().Raw(tail);
			m_Bytes = b.Bytes();
		}

		uint32_t Packets(size_t commands) const
		{
			uint32_t n = 0;
			for (size_t i = 0; i < commands; ++i)
				n += m_Commands[i].m_Packet;
			return n;
		}
		uint32_t LastTick() const { return m_Commands.back().m_Tick; }
		size_t FirstPacket() const
		{
			size_t i = 0;
			while (!m_Commands[i].m_Packet)
				++i;
			return i;
		}
	};

	DemoHeader ZeroedPlayback()
	{
		DemoHeader header = DemoBuilder::SampleHeader();
		header.SetPlaybackTime(0);
		header.SetPlaybackTicks(0);
		header.SetPlaybackFrames(0);
		return header;
	}

	DemoHeader ReadHeader(const Bytes& bytes)
	{
		DemoHeader header;
		BitIOReader reader = MakeReader(bytes);
		header.ReadElement(reader);
		return header;
	}

	Bytes Reencoded(const Bytes& input)
	{
		ConsoleCapture capture;
		DemoPass pass(ToSharedBytes(input), input.size());
		pass.Run();
		const auto out = pass.GetOutputBytes();
		return Bytes(out.begin(), out.end());
	}

	// Runs the pass on the output again: without --salvage it must read to
	// its end, need no repair and hold `commands` commands; with it, nothing
	// is left to set.
	void ExpectCleanAgain(const Bytes& output, uint64_t commands, const fs::path& dir)
	{
		ConsoleCapture capture;
		{
			DemoPass pass(ToSharedBytes(output), output.size());
			ASSERT_NO_THROW(pass.Run());
			EXPECT_FALSE(pass.IsRepaired());
			EXPECT_EQ(pass.GetPosition().m_Index, commands);
		}
		SalvageOn on;
		EXPECT_EQ(ProcessDemoData(ToSharedBytes(output), output.size(), (dir / "again.dem").string()), 0);
		EXPECT_FALSE(fs::exists(dir / "again.dem")) << capture.Out();
	}

	std::string FieldLines(uint32_t ticks, uint32_t frames, float time, const DemoHeader& before)
	{
		auto seconds = [](float f) {
			std::ostringstream s;
			s << f;
			return s.str();
		};
		return "Set the header's playback ticks to " + std::to_string(ticks) + " (was " +
			std::to_string(before.PlaybackTicks()) + ")\nSet the header's playback frames to " + std::to_string(frames) +
			" (was " + std::to_string(before.PlaybackFrames()) + ")\nSet the header's playback time to " + seconds(time) +
			" s (was " + seconds(before.PlaybackTime()) + " s)\n";
	}
}

TEST(Salvage, DemosCutShortOrDamaged)
{
	const DemoHeader header = ZeroedPlayback();
	const ShortDemo demo(header);
	const Bytes& whole = demo.m_Bytes;
	const Bytes intact = Reencoded(whole);
	const std::vector<Command>& commands = demo.m_Commands;
	const size_t n = commands.size();

	auto truncated = [&](uint64_t size) { return Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)); };
	auto flipped = [&](size_t command) {
		Bytes b = whole;
		b[commands[command].m_Offset] = std::byte{ 0x63 };
		return b;
	};
	auto longPacket = [&](size_t command) {
		// The length field follows the type, tick, view point and both sequence numbers.
		Bytes b = whole;
		const uint64_t at = commands[command].m_Offset + 1 + 4 + 76 + 8;
		b[at + 2] = std::byte{ 0x7F };
		return b;
	};

	struct Case
	{
		std::string name;
		Bytes input;
		size_t kept; // commands kept; 0: nothing can be kept, the pass fails
	};
	std::vector<Case> cases = {
		{ "inside the header", truncated(500), 0 },
		{ "inside the signon", truncated(commands[1].m_Offset + 40), 0 },
		{ "on the first packet", truncated(commands[demo.FirstPacket()].m_Offset + 3), 0 },
		{ "just after the first packet", truncated(commands[demo.FirstPacket() + 1].m_Offset + 1),
			demo.FirstPacket() + 1 },
		{ "flipped type byte in the middle", flipped(demo.FirstPacket() + 2), demo.FirstPacket() + 2 },
		{ "packet length past the end", longPacket(demo.FirstPacket() + 1), demo.FirstPacket() + 1 },
		{ "without its dem_stop", truncated(demo.m_StopOffset), n },
	};
	// Every byte of the last three commands.
	for (size_t command = n - 3; command < n; ++command)
	{
		const uint64_t end = command + 1 < n ? commands[command + 1].m_Offset : demo.m_StopOffset;
		for (uint64_t size = commands[command].m_Offset; size < end; ++size)
			cases.push_back({ "cut at byte " + std::to_string(size), truncated(size), command });
	}

	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		const fs::path output = dir / "out.dem";
		ConsoleCapture capture;
		SalvageOn on;
		if (c.kept == 0)
		{
			EXPECT_ANY_THROW(ProcessDemoData(ToSharedBytes(c.input), c.input.size(), output.string()));
			EXPECT_FALSE(fs::exists(output));
			EXPECT_NE(capture.Out().find("Nothing of the demo can be salvaged: "), std::string::npos);
			continue;
		}

		ASSERT_EQ(ProcessDemoData(ToSharedBytes(c.input), c.input.size(), output.string()), 0) << capture.Text();
		ASSERT_TRUE(fs::exists(output));
		const Bytes out = ReadFileBytes(output);

		// What was cut, then the fields set.
		const Command& cut = c.kept < n ? commands[c.kept] : Command{ demo.m_StopOffset, 0, false };
		std::string line = "Salvage: cut before command " + std::to_string(c.kept);
		if (cut.m_Offset + 5 <= c.input.size() && c.kept < n)
			line += " (tick " + std::to_string(cut.m_Tick) + ")";
		line += " at byte " + std::to_string(cut.m_Offset) + ", dropping " +
			std::to_string(c.input.size() - cut.m_Offset) + " bytes: ";
		const uint32_t ticks = commands[c.kept - 1].m_Tick;
		const uint32_t frames = demo.Packets(c.kept);
		const std::string text = capture.Out();
		EXPECT_NE(text.find(line), std::string::npos) << text;
		EXPECT_NE(capture.Raw().find("\x1b[93m" + line), std::string::npos) << "in yellow";
		EXPECT_NE(text.find(FieldLines(ticks, frames, ticks * TickInterval, header)), std::string::npos) << text;
		EXPECT_EQ(text.find("Nothing of the demo"), std::string::npos);

		const DemoHeader written = ReadHeader(out);
		EXPECT_EQ(written.PlaybackTicks(), ticks);
		EXPECT_EQ(written.PlaybackFrames(), frames);
		EXPECT_EQ(written.PlaybackTime(), ticks * TickInterval);
		// The dem_synctick is kept: the signon length is the bytes before it.
		EXPECT_EQ(written.SignonLength(), commands[2].m_Offset - DemoHeader::Size);
		EXPECT_EQ(std::memcmp(&written.m_Text1, &header.m_Text1, 4 * DemoHeader::TextSize), 0);

		// The kept commands as the whole demo's pass re-encodes them, then dem_stop.
		const uint64_t keptBytes = out.size() - 1 - DemoHeader::Size;
		ASSERT_LE(out.size(), intact.size());
		EXPECT_TRUE(std::equal(out.begin() + DemoHeader::Size, out.end() - 1, intact.begin() + DemoHeader::Size));
		EXPECT_EQ(out.back(), std::byte{ 7 });
		EXPECT_GT(keptBytes, 0u);

		ExpectCleanAgain(out, c.kept, dir.Path());
	}
}

TEST(Salvage, CompleteDemoHeaders)
{
	struct Case
	{
		const char* name;
		DemoHeader header;
		std::initializer_list<uint8_t> tail; // after dem_stop
		bool written;
		uint32_t ticks; // what the header must hold then
	};
	const ShortDemo plain(ZeroedPlayback());
	const uint32_t last = plain.LastTick();
	const uint32_t packets = plain.Packets(plain.m_Commands.size());
	auto withFields = [](uint32_t ticks, uint32_t frames, float time) {
		DemoHeader h = DemoBuilder::SampleHeader();
		h.SetPlaybackTicks(ticks);
		h.SetPlaybackFrames(frames);
		h.SetPlaybackTime(time);
		return h;
	};
	const uint8_t stopTick = static_cast<uint8_t>(last + 3);
	const Case cases[] = {
		{ "zeroed fields", ZeroedPlayback(), {}, true, last },
		{ "zeroed fields, the stop's tick after it", ZeroedPlayback(), { stopTick, 0, 0 }, true, last + 3 },
		{ "wrong frames only", withFields(last + 3, packets + 1, (last + 3) * TickInterval), {}, true, last + 3 },
		{ "ticks below the last command's", withFields(last - 1, packets, (last - 1) * TickInterval), {}, true, last },
		{ "right fields", withFields(last + 3, packets, (last + 3) * TickInterval), { stopTick, 0, 0 }, false,
			last + 3 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const ShortDemo demo(c.header, c.tail);
		TempDir dir;
		const fs::path output = dir / "out.dem";
		std::string withOption, without;
		{
			ConsoleCapture capture;
			SalvageOn on;
			EXPECT_EQ(ProcessDemoData(ToSharedBytes(demo.m_Bytes), demo.m_Bytes.size(), output.string()), 0);
			withOption = capture.Out();
		}
		EXPECT_EQ(fs::exists(output), c.written);
		if (!c.written)
		{
			// Exactly as without the option.
			ConsoleCapture capture;
			EXPECT_EQ(ProcessDemoData(ToSharedBytes(demo.m_Bytes), demo.m_Bytes.size(), output.string()), 0);
			EXPECT_EQ(capture.Out(), withOption);
			continue;
		}

		const Bytes out = ReadFileBytes(output);
		const DemoHeader written = ReadHeader(out);
		EXPECT_EQ(written.PlaybackTicks(), c.ticks);
		EXPECT_EQ(written.PlaybackFrames(), packets);
		EXPECT_EQ(written.PlaybackTime(), c.ticks * TickInterval);
		// A yellow line for each field changed, and none for the others.
		EXPECT_EQ(withOption.find("playback ticks") != std::string::npos, c.header.PlaybackTicks() != c.ticks) << withOption;
		EXPECT_EQ(withOption.find("playback frames") != std::string::npos, c.header.PlaybackFrames() != packets);
		EXPECT_EQ(withOption.find("Salvage: cut"), std::string::npos);
		EXPECT_TRUE(std::equal(out.begin() + DemoHeader::Size, out.end(), Reencoded(demo.m_Bytes).begin() + DemoHeader::Size));
		ExpectCleanAgain(out, demo.m_Commands.size(), dir.Path());
	}
}

TEST(Salvage, FromTheCommandLine)
{
	TempDir dir;
	const ShortDemo demo(ZeroedPlayback());
	const Bytes cut(demo.m_Bytes.begin(), demo.m_Bytes.end() - 30);
	DemoBuilder().Raw(cut).WriteFile(dir / "cut.dem");
	DemoBuilder().Raw(demo.m_Bytes).WriteFile(dir / "whole.dem");

	// One demo, with the short and the long option; without, it fails.
	for (const char* option : { "-s", "--salvage" })
	{
		fs::remove(dir / "out.dem");
		const ToolResult r = RunTool({ option, "-i", (dir / "cut.dem").string(), "-o", (dir / "out.dem").string() });
		EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
		EXPECT_EQ(r.m_Err, "");
		EXPECT_NE(r.m_Out.find("Salvage: cut before command "), std::string::npos);
		EXPECT_TRUE(fs::exists(dir / "out.dem"));
	}
	const ToolResult plain = RunTool({ "-i", (dir / "cut.dem").string(), "-o", (dir / "plain.dem").string() });
	EXPECT_EQ(plain.m_Status, 2);
	EXPECT_FALSE(fs::exists(dir / "plain.dem"));

	// In place, the cut would lose the input's last bytes for good.
	const ToolResult inPlace = RunTool({ "-s", "-i", (dir / "cut.dem").string(), "-o", (dir / "cut.dem").string() });
	EXPECT_EQ(inPlace.m_Status, 2);
	EXPECT_NE(inPlace.m_Err.find("Not replacing the input file "), std::string::npos) << inPlace.m_Err;
	EXPECT_EQ(ReadFileBytes(dir / "cut.dem"), cut);

	// A list: the cut demo and the whole one (whose zeroed fields are set)
	// both get their output.
	WriteTextFile(dir / "list.txt", "cut.dem\nwhole.dem\n");
	const ToolResult list = RunTool({ "-s", "-i", (dir / "list.txt").string() });
	EXPECT_EQ(list.m_Status, 0) << list.m_Out << list.m_Err;
	EXPECT_TRUE(fs::exists(dir / "repaired" / "cut.dem"));
	EXPECT_TRUE(fs::exists(dir / "repaired" / "whole.dem"));
	const ToolResult again = RunTool({ "-i", (dir / "repaired" / "cut.dem").string() });
	EXPECT_EQ(again.m_Status, 0) << again.m_Err;
}
