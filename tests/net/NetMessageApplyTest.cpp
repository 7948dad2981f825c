// World effects and listener events of the connection, control, sound, voice
// and view messages.

#include "NetTestSupport.h"

#include "net/NetFixAngleMessage.h"
#include "net/NetMessageCoder.h"
#include "net/NetStringCmdMessage.h"
#include "net/NetTickMessage.h"
#include "net/NetVoiceInitMessage.h"

#include <gtest/gtest.h>

#include <bit>

using namespace demomend;

using namespace nettest;

namespace
{
	// Each test gets its own world with a recording listener attached. The listener is declared
	// after the world and so destroyed before it, which is why the destructor takes it off the
	// list.
	class ApplyTest : public ::testing::Test
	{
	protected:
		ApplyTest() { m_World->m_Events.AddListener(&m_Listener); }
		~ApplyTest() override { m_World->m_Events.RemoveListener(&m_Listener); }

		// Decodes the stream and applies every message in order.
		NetMessageList Apply(const Bits& bits)
		{
			BitIOReader reader = bits.Reader();
			NetMessageList messages = NetMessageCoder::Decode(reader);
			// The whole stream is decoded before anything is applied. A NET_NOOP decodes to a null
			// entry, which this loop would dereference, so streams passed to Apply must not
			// contain one.
			for (const auto& message : messages)
				message->ApplyWorldState(*m_World);
			return messages;
		}

		std::shared_ptr<WorldState> m_World = WorldState::Create();
		RecordingListener m_Listener;
	};

	using Log = std::vector<std::string>;
}

TEST_F(ApplyTest, TickStoresTickAndFrameTimesAndTellsTheDifference)
{
	Bits bits;
	// Frame times are stored in steps of 0.00001: 65535 becomes 0.65535, and 1500 in the next
	// message becomes 0.015.
	bits.U(3, 6).U(100, 32).U(0, 16).U(65535, 16);
	bits.U(3, 6).U(90, 32).U(1500, 16).U(7, 16);
	BitIOReader reader = bits.Reader();
	// Decoded here and not through Apply, so that the world can be examined between the two
	// messages.
	const NetMessageList messages = NetMessageCoder::Decode(reader);
	ASSERT_EQ(messages.size(), 2u);

	messages[0]->ApplyWorldState(*m_World);
	EXPECT_EQ(m_World->m_Tick, 100);
	EXPECT_EQ(m_World->m_HostFrameTime, 0.0f);
	EXPECT_EQ(m_World->m_HostFrameTimeStdDev, 0.65535f);

	messages[1]->ApplyWorldState(*m_World);
	EXPECT_EQ(m_World->m_Tick, 90);
	EXPECT_EQ(m_World->m_HostFrameTime, 0.015f);
	// Listeners get the change, not the new tick: 100 - 0 = 100, then 90 - 100 = -10.
	EXPECT_EQ(m_Listener.m_Log, (Log{ "ServerTick 100", "ServerTick -10" }));
}

TEST(NetTickMessage, FrameTimesRoundToTheNearestStep)
{
	// Written values that are not exact steps round to the nearest one.
	NetTickMessage tick;
	tick.m_HostFrameTime = 0.0000149f;    // 1.49 steps
	tick.m_HostFrameTimeStdDev = 0.000026f; // 2.6 steps
	BitIOWriter writer;
	tick.WriteElement(writer);
	BitIOReader reader = writer;
	// Skips the 32-bit tick, which is 4 whole bytes, to reach the two frame times.
	reader.Seek(BitPosition(4, 0), Seek::Set);
	EXPECT_EQ(reader.ReadUBits(16), 1u);
	EXPECT_EQ(reader.ReadUBits(16), 3u);
}

TEST_F(ApplyTest, ConVarsAreToldInOrderBeforeEachIsStored)
{
	// Looks the variable up in the world while the event is running, which shows what was stored
	// at that moment.
	struct StoreCheck : IWorldEventListener
	{
		std::vector<std::string> m_Seen;
		void OnConVar(const World& world, std::string_view name, std::string_view) override
		{
			const auto it = world->m_ConVars.find(std::string(name));
			m_Seen.push_back(it == world->m_ConVars.end() ? "(none)" : it->second);
		}
	} check;
	m_World->m_Events.AddListener(&check);

	Bits bits;
	bits.U(5, 6).U(3, 8).Str("rate").Str("1").Str("other").Str("x").Str("rate").Str("2");
	Apply(bits);
	EXPECT_EQ(m_Listener.m_Log, (Log{ "ConVar rate=1", "ConVar other=x", "ConVar rate=2" }));
	// The second "rate" still finds "1": the first value was stored before the second was told,
	// and "2" is not stored until after its own event.
	EXPECT_EQ(check.m_Seen, (Log{ "(none)", "(none)", "1" }));
	EXPECT_EQ(m_World->m_ConVars, (std::map<std::string, std::string>{ { "other", "x" }, { "rate", "2" } }));
	m_World->m_Events.RemoveListener(&check);
}

TEST(NetStringCmdMessage, SplitsCommandWordAndArguments)
{
	// The first space separates command and arguments, and one newline is dropped from the end. So
	// "echo  two\n\n" keeps its second space and its first newline in the arguments.
	const struct
	{
		const char* m_Text;
		const char* m_Command;
		const char* m_Arguments;
	} cases[] = {
		{ "say hello world", "say", "hello world" },
		{ "say hi\n", "say", "hi" },
		{ "", "", "" },
		{ "disconnect\n", "disconnect", "" },
		{ "echo  two\n\n", "echo", " two\n" },
	};
	for (const auto& c : cases)
	{
		NetStringCmdMessage message;
		message.m_Command = c.m_Text;
		const auto [command, arguments] = message.Split();
		EXPECT_EQ(command, c.m_Command) << c.m_Text;
		EXPECT_EQ(arguments, c.m_Arguments) << c.m_Text;
	}
}

TEST_F(ApplyTest, StringCommandIsOnlyTold)
{
	Bits bits;
	bits.U(4, 6).Str("say hi\n");
	Apply(bits);
	EXPECT_EQ(m_Listener.m_Log, (Log{ "StringCommand [say] [hi]" }));
}

TEST_F(ApplyTest, SignonStateWithUnchangedValuesTellsNothing)
{
	Bits bits;
	bits.U(6, 6).U(3, 8).U(1, 32);
	// An exact repeat tells nothing. The third message keeps state 3 and only moves the count from
	// 1 to 2, which is enough for both events.
	bits.U(6, 6).U(3, 8).U(1, 32);
	bits.U(6, 6).U(3, 8).U(2, 32);
	Apply(bits);
	EXPECT_EQ(m_Listener.m_Log,
		(Log{ "SignonStateChanging 3 1", "SignonStateChanged", "SignonStateChanging 3 2", "SignonStateChanged" }));
	ASSERT_TRUE(m_World->m_SignonState);
	EXPECT_EQ(m_World->m_SignonState->m_Count, 2u);
}

TEST_F(ApplyTest, PrintTextsAccumulate)
{
	Bits bits;
	bits.U(7, 6).Str("first ").U(7, 6).Str("second\n");
	Apply(bits);
	EXPECT_EQ(m_World->m_PrintLog.str(), "first second\n");
	EXPECT_EQ(m_Listener.m_Log, (Log{ "Print first ", "Print second\n" }));
}

TEST_F(ApplyTest, ServerInfoAndPauseAreStoredSilently)
{
	Bits bits;
	bits.U(8, 6).U(24, 16).U(7, 32).U(1, 1).U(1, 1).U(99, 32).U(300, 16);
	// Byte i of the raw block holds the value i, so checking that the last one is 15 also shows
	// that the block starts and ends in the right place.
	for (unsigned i = 0; i < 16; ++i)
		bits.U(i, 8);
	bits.U(3, 8).U(12, 8).F(0.03125f).U('W', 8).Str("dir").Str("map").Str("sky").Str("host").U(1, 1);
	bits.U(11, 6).U(1, 1);
	Apply(bits);

	ASSERT_TRUE(m_World->m_ServerInfo);
	const ServerInfo& info = *m_World->m_ServerInfo;
	EXPECT_EQ(info.m_Protocol, 24);
	EXPECT_EQ(info.m_ServerCount, 7u);
	EXPECT_TRUE(info.m_IsHLTV && info.m_IsDedicated && info._unknown);
	EXPECT_EQ(info.m_ClientCRC, 99u);
	EXPECT_EQ(info.m_MaxClasses, 300);
	EXPECT_EQ(info.m_RawBlock[15], std::byte(15));
	EXPECT_EQ(info.m_PlayerSlot, 3);
	EXPECT_EQ(info.m_MaxClients, 12);
	EXPECT_EQ(info.m_TickInterval, 0.03125f);
	// The upper-case 'W' on the wire is stored as the number 2.
	EXPECT_EQ(info.m_Platform, 2);
	// Joining the four strings checks their contents and their order in one comparison.
	EXPECT_EQ(info.m_GameDirectory + info.m_MapName + info.m_SkyName + info.m_Hostname, "dirmapskyhost");
	EXPECT_TRUE(m_World->m_Paused);
	EXPECT_TRUE(m_Listener.m_Log.empty());
}

TEST(NetVoiceInitMessage, SampleRates)
{
	// Quality 255 means the rate follows on the wire, and it is kept even when it is 0. With other
	// qualities the codec name decides: "vaudio_celt" in either case gives 22050, everything else
	// here 11025. The name must match as a whole, as "vaudio_celt2" shows.
	const struct
	{
		const char* m_Codec;
		unsigned m_Quality;
		int m_WireRate; // -1: none on the wire
		int32_t m_Rate;
	} cases[] = {
		{ "vaudio_celt", 5, -1, 22050 },
		{ "VAudio_CELT", 0, -1, 22050 },
		{ "vaudio_celt2", 5, -1, 11025 },
		{ "", 5, -1, 11025 },
		{ "vaudio_celt", 255, 8000, 8000 },
		{ "other", 255, 0, 0 },
	};
	for (const auto& c : cases)
	{
		Bits bits;
		bits.Str(c.m_Codec).U(c.m_Quality, 8);
		if (c.m_WireRate >= 0)
			bits.U(c.m_WireRate, 16);
		BitIOReader reader = bits.Reader();
		NetVoiceInitMessage message;
		message.ReadElement(reader);
		EXPECT_EQ(message.m_SampleRate, c.m_Rate) << c.m_Codec << " " << c.m_Quality;
		// Nothing may remain, so a rate that was sent must be read.
		EXPECT_EQ(reader.RemainingBits(), 0u);
	}
}

TEST_F(ApplyTest, VoiceInitIsStoredWhateverTheListenersAnswer)
{
	struct Refuser : IWorldEventListener
	{
		bool OnVoiceInitChanging(const World&, VoiceInit& voice) override
		{
			voice.m_SampleRate = 16000;
			return false;
		}
	} refuser;
	// Put at the front, so that it is asked before the fixture's listener, which is already in the
	// list.
	m_World->m_Events.m_Listeners.insert(m_World->m_Events.m_Listeners.begin(), &refuser);

	Bits bits;
	bits.U(14, 6).Str("vaudio_celt").U(5, 8);
	Apply(bits);
	ASSERT_TRUE(m_World->m_VoiceInit);
	EXPECT_EQ(m_World->m_VoiceInit->m_Codec, "vaudio_celt");
	EXPECT_EQ(m_World->m_VoiceInit->m_Quality, 5);
	// The rate from the codec would be 22050; the listener's 16000 is stored even though it
	// returned false.
	EXPECT_EQ(m_World->m_VoiceInit->m_SampleRate, 16000);
	// The refusal stops the asking, not the change.
	EXPECT_EQ(m_Listener.m_Log, (Log{ "VoiceInitChanged" }));
	m_World->m_Events.RemoveListener(&refuser);
}

TEST_F(ApplyTest, ViewEntityTwiceIsStoredAndToldTwice)
{
	Bits bits;
	bits.U(18, 6).U(4, 11).U(18, 6).U(4, 11);
	Apply(bits);
	EXPECT_EQ(m_World->m_ViewEntity, 4u);
	// Unlike the signon state, a view entity equal to the current one still goes through both
	// events.
	EXPECT_EQ(m_Listener.m_Log, (Log{ "ViewEntityChanging 4", "ViewEntityChanged", "ViewEntityChanging 4",
									"ViewEntityChanged" }));
}

TEST_F(ApplyTest, ViewEntityListenersCanAlterOrVeto)
{
	struct Alter : IWorldEventListener
	{
		bool m_Apply = true;
		// Two separate answers: apply decides whether the change takes place, while returning true
		// lets the listeners after this one be asked.
		bool OnViewEntityChanging(const World&, bool& apply, uint32_t& entity) override
		{
			entity += 1;
			apply = m_Apply;
			return true;
		}
	} alter;
	m_World->m_Events.m_Listeners.insert(m_World->m_Events.m_Listeners.begin(), &alter);

	Bits bits;
	bits.U(18, 6).U(4, 11);
	Apply(bits);
	EXPECT_EQ(m_World->m_ViewEntity, 5u);
	// The later listener sees the altered number, 4 + 1 = 5, not the one from the message.
	EXPECT_EQ(m_Listener.m_Log, (Log{ "ViewEntityChanging 5", "ViewEntityChanged" }));

	alter.m_Apply = false;
	m_Listener.m_Log.clear();
	Apply(bits);
	EXPECT_EQ(m_World->m_ViewEntity, 5u);
	// The altered entity would be 5 again, so the stored value alone can't show the veto; the
	// absent ViewEntityChanged does.
	EXPECT_EQ(m_Listener.m_Log, (Log{ "ViewEntityChanging 5" }));
	m_World->m_Events.RemoveListener(&alter);
}

TEST(NetFixAngleMessage, AnglesReadAndWriteTheirSteps)
{
	Bits bits;
	// A step is 360 / 65536 = 0.0054931640625 degrees, so 65535 reads as one step short of a full
	// turn.
	bits.U(0, 1).U(65535, 16).U(1, 16).U(0, 16);
	BitIOReader reader = bits.Reader();
	NetFixAngleMessage message;
	message.ReadElement(reader);
	EXPECT_EQ(message.m_Angles[0], 359.9945068359375f);
	EXPECT_EQ(message.m_Angles[1], 0.0054931640625f);

	// Written angles are truncated toward zero to whole steps.
	message.m_Angles = { 0.0109f, -0.0054931640625f, std::bit_cast<float>(0x7fc00000u) };
	BitIOWriter writer;
	message.WriteElement(writer);
	BitIOReader back = writer;
	back.Seek(BitPosition(), Seek::Start);
	EXPECT_EQ(back.ReadUBits(1), 0u);
	EXPECT_EQ(back.ReadUBits(16), 1u);
	EXPECT_EQ(back.ReadUBits(16), 0xFFFFu);
	EXPECT_EQ(back.ReadUBits(16), 0u);
}
