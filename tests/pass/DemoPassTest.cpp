/*
 * Runs whole demos, built in memory, through the pass and checks the bytes it writes, the repaired
 * flag and the console text. The first tests share a small demo with two string tables and vary
 * the snapshot that follows them. The later ones re-encode sample demos with and without a
 * listener and compare the results. Listeners are added before the run, and output and flag are
 * read after it. Console text is captured from before the pass starts.
 */
#include "demo/DemoCommandReader.h"
#include "bitio/MalformedDemo.h"
#include "demo/DemoStringTablesCommand.h"
#include "pass/DemoPass.h"
#include "driver/ProcessDemo.h"
#include "support/ConsoleCapture.h"
#include "support/ExpectThrow.h"
#include "support/PrintFlagsGuard.h"
#include "net/NetTickMessage.h"
#include "world/IWorldEventListener.h"
#include "world/UserInfo.h"

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "SampleDemos.h"
#include "StringTableBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace demomend;

namespace
{
	using Entry = StringTableBuilder::Entry;

	// Gives the user data of one "userinfo" entry, by letting UserInfo write itself and reading
	// the bits back as bytes. Fewer than 8 bits left at the end would be dropped.
	std::vector<uint8_t> UserRecord(const char* name, uint32_t id, const char* guid)
	{
		UserInfo u;
		// strncpy fills the rest of the field with zeros, but adds no terminator when the text is
		// as long as the field, so names and GUIDs here must be shorter.
		std::strncpy(u.m_Name, name, sizeof(u.m_Name));
		u.m_UserID = id;
		std::strncpy(u.m_GUID, guid, sizeof(u.m_GUID));
		BitIOWriter w;
		u.WriteElement(w);
		std::vector<uint8_t> bytes;
		// Writing leaves the cursor behind the record, so it goes back to bit 0 before the same
		// writer is read.
		w.Seek(FromBits(0), Seek::Start);
		while (w.RemainingBits() >= 8)
			bytes.push_back(static_cast<uint8_t>(w.ReadUBits(8)));
		return bytes;
	}

	// A signon packet that creates the two tables, then a console command and
	// a snapshot that names the tables given.
	DemoBuilder DemoWithTables(const std::map<std::string, std::vector<Entry>>& snapshot)
	{
		DemoBuilder b;
		b.Header();
		PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_signon, 1,
			{ StringTableBuilder::CreateMessage("instancebaseline", 1024, { { "0", { 0x00 } } }),
				StringTableBuilder::CreateMessage("userinfo", 8, { { "0", UserRecord("player one", 3, "GUID-1") } }) });
		b.Command(MakeConsoleCommand(2, "echo tables"));
		b.Command(*StringTableBuilder::Snapshot(3, snapshot));
		// The demo has no stop command yet; a caller adds it, or leaves it out to get a demo that
		// ends too early.
		return b;
	}

	// The flag is assigned only once Run has returned, so it keeps the caller's value when the
	// pass throws. The output is copied because the pass is destroyed on return.
	std::vector<std::byte> RunPass(DemoBuilder& b, bool& repaired)
	{
		const auto bytes = b.Bytes();
		DemoPass pass(ToSharedBytes(bytes), bytes.size());
		pass.Run();
		repaired = pass.IsRepaired();
		const auto out = pass.GetOutputBytes();
		return { out.begin(), out.end() };
	}
}

TEST(DemoPass, SnapshotsGoThroughTheBaselineRepair)
{
	ConsoleCapture capture;
	DemoBuilder demo = DemoWithTables({ { "instancebaseline", { { "0", { 0x00 } } } }, { "userinfo", {} } });
	demo.Stop();
	// Starts as the opposite of the expected result, so the check below shows that the pass set
	// it.
	bool repaired = true;
	const std::vector<std::byte> output = RunPass(demo, repaired);
	// No server classes are known, so only the blank entries were added and
	// nothing makes the demo worth writing.
	EXPECT_FALSE(repaired);

	// The written snapshot carries the blank entries.
	BitIOReader r(ToSharedBytes(output), output.size());
	DemoHeader header;
	header.ReadElement(r);
	std::shared_ptr<IDemoCommand> command;
	// Skips the signon packet and the console command. A null command ends the loop too, which the
	// assertion after it turns into a failure.
	while ((command = DemoCommandReader::ReadCommand(r)) && command->GetType() != DemoCommandType::dem_stringtables)
	{
	}
	ASSERT_NE(command, nullptr);
	auto& snapshot = static_cast<DemoStringTablesCommand&>(*command);
	// One entry from the snapshot plus 100 blank ones gives 101, so index 100 is the last blank.
	EXPECT_EQ(snapshot.m_Tables.at("instancebaseline").size(), 101u);
	EXPECT_EQ(snapshot.m_Tables.at("instancebaseline")[100].m_String, "");
}

TEST(DemoPass, SnapshotWithoutBaselineTableEndsThePass)
{
	ConsoleCapture capture;
	DemoBuilder demo = DemoWithTables({ { "userinfo", {} } });
	demo.Stop();
	bool repaired = false;
	EXPECT_THROW_MSG(RunPass(demo, repaired), MalformedDemo, "invalid map<K, T> key");
}

TEST(DemoPass, UserReportComesAtTheEndOfThePass)
{
	const std::string report = "UserID 3\n\tName:               player one\n\tGUID:               GUID-1\n";
	// The report is due in both cases: after a complete demo, and when the missing stop command
	// makes the pass throw.
	for (bool complete : { true, false })
	{
		ConsoleCapture capture;
		PrintFlagsGuard flags({ .users = true });
		DemoBuilder demo = DemoWithTables({ { "instancebaseline", {} } });
		if (complete)
			demo.Stop();
		const auto bytes = demo.Bytes();
		if (complete)
			EXPECT_EQ(ProcessDemoData(ToSharedBytes(bytes), bytes.size(), ""), 0);
		else
			EXPECT_THROW(ProcessDemoData(ToSharedBytes(bytes), bytes.size(), ""), MalformedDemo);
		const std::string out = capture.Out();
		const size_t at = out.find(report);
		ASSERT_NE(at, std::string::npos) << out;
		// The report itself starts with "UserID", so the search from one character further finds
		// only a second report or another user.
		EXPECT_EQ(out.find("UserID", at + 1), std::string::npos) << out;
		EXPECT_TRUE(out.ends_with("\tFiles downloaded:   0\n")) << out;
	}

	// Without -P users there is no report.
	ConsoleCapture capture;
	// The flags guard lived inside the loop body, so its setting no longer applies here.
	DemoBuilder demo = DemoWithTables({ { "instancebaseline", {} } });
	demo.Stop();
	const auto bytes = demo.Bytes();
	EXPECT_EQ(ProcessDemoData(ToSharedBytes(bytes), bytes.size(), ""), 0);
	EXPECT_EQ(capture.Out().find("UserID"), std::string::npos);
}

namespace
{
	// Wants the per-message events, and with them the messages themselves.
	struct MessageListener : IWorldEventListener
	{
		// May be empty: the listener then leaves messages unchanged, but its presence still
		// counts. Calling an empty std::function would throw, hence the test before the call.
		std::function<void(INetMessage&)> m_Change;
		bool OnNetMessageApplying(const World&, const std::shared_ptr<INetMessage>& message) override
		{
			if (m_Change)
				m_Change(*message);
			return true;
		}
	};

	// Writes the demo anew and returns the bytes. A null listener means that none is added;
	// otherwise it must outlive the run.
	std::vector<std::byte> Reencoded(const std::vector<std::byte>& bytes, IWorldEventListener* listener)
	{
		DemoPass pass(ToSharedBytes(bytes), bytes.size());
		if (listener)
			pass.AddListener(listener);
		pass.Run();
		const auto out = pass.GetOutputBytes();
		return { out.begin(), out.end() };
	}
}

// The pass writes packets from their recorded bits unless a listener of
// messages could have changed them; both ways give the same demo.
TEST(DemoPass, PacketsWrittenFromTheirRecordedBitsAreThoseEncodedFromTheirMessages)
{
	ConsoleCapture capture;
	for (const std::vector<std::byte>& demo : { demobuilder::EveryKindDemo(), demobuilder::MatchDemo() })
	{
		MessageListener listener;
		const std::vector<std::byte> recorded = Reencoded(demo, nullptr);
		EXPECT_EQ(recorded, Reencoded(demo, &listener));
		// Keeps two empty or nearly empty outputs from passing as equal.
		EXPECT_GT(recorded.size(), 1072u);
	}
}

// A listener that changes a message sees its change written.
TEST(DemoPass, MessagesChangedByAListenerAreWrittenAsChanged)
{
	ConsoleCapture capture;
	const std::vector<std::byte> demo = demobuilder::MatchDemo();
	MessageListener change;
	change.m_Change = [](INetMessage& message) {
		if (message.GetType() == NetMessageType::NET_TICK)
			static_cast<NetTickMessage&>(message).m_Tick = 4321;
	};
	const std::vector<std::byte> changed = Reencoded(demo, &change);

	std::vector<uint32_t> ticks;
	MessageListener look;
	look.m_Change = [&](INetMessage& message) {
		if (message.GetType() == NetMessageType::NET_TICK)
			ticks.push_back(static_cast<NetTickMessage&>(message).m_Tick);
	};
	// This second pass only reads the ticks back from the written demo, so its output is ignored.
	Reencoded(changed, &look);
	// Without this, an output with no tick messages would pass, as the comparison below would be
	// between two empty vectors.
	ASSERT_FALSE(ticks.empty());
	EXPECT_EQ(ticks, std::vector<uint32_t>(ticks.size(), 4321u));
}
