// A built demo whose signon and packet commands carry every kind of the
// connection, control, sound, voice, view, user, entity and game event
// messages, run through the whole pass.

#include "../net/NetTestSupport.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "SampleDemos.h"
#include "pass/DemoPass.h"
#include "net/NetServerInfoMessage.h"
#include "net/NetSignonStateMessage.h"
#include "net/NetTickMessage.h"
#include "world/NetGameEventListMessage.h"
#include "world/NetGameEventMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using namespace demomend;

using namespace nettest;
using demobuilder::SampleMessages;

namespace
{
	using Log = std::vector<std::string>;

	// Builds the message with T's default construction, so a field the builders below leave
	// unassigned keeps its default value.
	template<typename T>
	std::shared_ptr<T> Make()
	{
		return std::make_shared<T>();
	}

	// The sample game's messages, with the values the expectations below name.
	SampleMessages Messages()
	{
		// The struct holds pointers, so the copies passed on share these message objects; what is
		// set here shows wherever a message is used, in both lists.
		SampleMessages m = demobuilder::MakeSampleMessages();
		m.m_VoiceInit->m_Codec = "vaudio_celt";
		m.m_VoiceInit->m_SampleRate = 22050;
		m.m_StringCmd->m_Command = "connect now";
		m.m_Print->m_Message = "welcome";
		// A payload of 13 bits, which 0x1234 just fills, its highest set bit being bit 12. Rounded
		// up it takes two bytes, hence "bytes 2" in the svc_Sounds line.
		m.m_Sound->m_Data = PacketBuilder::Payload({ { 0x1234, 13 } });
		m.m_FixAngle->m_Relative = false;
		m.m_BspDecal->m_LowPriority = false;
		m.m_EntityMessage->m_ClassID = 40;
		return m;
	}

	// The order is relied on elsewhere: SignonDescriptions and the expected events follow it line
	// by line, and the test takes the event list from index 3 with an unchecked cast. Moving a
	// message means moving its expected lines and, for the list, that index too.
	NetMessageList SignonMessages(const SampleMessages& m)
	{
		auto info = Make<NetServerInfoMessage>();
		info->m_Protocol = 24;
		info->m_MaxClients = 16;
		info->m_Platform = 1;
		info->m_TickInterval = 0.015625f;
		info->m_GameDirectory = "game";
		info->m_MapName = "arena";
		info->m_Hostname = "server";

		auto signon = Make<NetSignonStateMessage>();
		signon->m_State = ConnectionState(2);
		signon->m_Count = 5;

		auto list = Make<NetGameEventListMessage>();
		list->m_Declarations = {
			{ .m_ID = 1,
				.m_Name = "player_death",
				.m_Keys = { { "userid", GameEventDataType::Short }, { "headshot", GameEventDataType::Bool },
					{ "weapon", GameEventDataType::String } } },
			{ .m_ID = 2,
				.m_Name = "round_end",
				.m_Keys = { { "winner", GameEventDataType::Byte }, { "time", GameEventDataType::Float } } },
		};
		// The description shows this in bytes: 200 / 8 gives the "bytes 25" of the
		// svc_GameEventList line.
		list->m_BitCount = 200;

		// The null entry stands for a no-op message: it prints as NET_NOOP on reading and writing,
		// but leaves no "Applying" line in the listener's log.
		return { info, signon, m.m_SetConVar, list, m.m_VoiceInit, m.m_StringCmd, m.m_SetPause, m.m_Print, m.m_File,
			m.m_GetCvarValue, nullptr, m.m_Prefetch };
	}

	// The event payload is laid out by the keys and types of the declaration passed in, so it has
	// to be the one the signon list carries; with another, the pass would read the bits
	// differently.
	NetMessageList PacketMessages(const SampleMessages& m, const GameEventDeclaration& death)
	{
		auto tick = Make<NetTickMessage>();
		tick->m_Tick = 1000;
		tick->m_HostFrameTime = 0.015f;

		auto event = Make<NetGameEventMessage>();
		// The user ID is negative to show that the sign survives: the 16 bits of -2 read as
		// unsigned would come out as 65534.
		event->m_Data = PacketBuilder::GameEventPayload(0, death,
			{ { "userid", int32_t(-2) }, { "headshot", true }, { "weapon", std::string("knife") } });

		// A tick that goes backwards. The listener is told the difference, 990 - 1000 = -10, while
		// the world keeps the absolute 990.
		auto tick2 = Make<NetTickMessage>();
		tick2->m_Tick = 990;

		// The same view message goes in twice. The second one still raises both view events,
		// although the entity is 3 already, so an unchanged value is not filtered out.
		return { tick, m.m_Sound, m.m_VoiceData, m.m_SetView, m.m_FixAngle, m.m_CrosshairAngle, m.m_BspDecal,
			m.m_UsrMsg, m.m_EntityMessage, event, m.m_SetView, tick2 };
	}

	// One entry for each entry of SignonMessages, in its order, compared letter for letter with
	// the printed text, "qualitty" included. The expected events spell the same texts out again
	// after "Applying" and "Applied", so a changed description has to be changed in both places.
	const Log SignonDescriptions = {
		"svc_ServerInfo: game \"game\", map \"arena\", max 16",
		"net_SignonState: state 2, count 5",
		"net_SetConVar: 2 cvars, \"mp_limit\"=\"30\"",
		"svc_GameEventList: number 2, bytes 25",
		"svc_VoiceInit: codec \"vaudio_celt\", qualitty 5",
		"net_StringCmd: \"connect now\"",
		"svc_SetPause: paused",
		"svc_Print: \"welcome\"",
		"net_File: logo.dat 1",
		"svc_GetCvarValue: cvar: rate, cookie: -7",
		"NET_NOOP",
		"svc_Prefetch: type0 index 42",
	};

	const Log PacketDescriptions = {
		"net_Tick: tick 1000",
		"svc_Sounds: number 2, bytes 2",
		"svc_VoiceData: client 4, bytes 3",
		"svc_SetView: view entity 3",
		"svc_FixAngle: absolute 90 180 0",
		"svc_CrosshairAngle: (45.0 0.0 0.0)",
		"svc_BspDecal: tex 8, ent 12, mod 30 lowpriority 0",
		"svc_UserMessage: type 5, bytes 2",
		"svc_EntityMessage: entity 12, class 40, bytes 1",
		"svc_GameEvent: bytes 10",
		"svc_SetView: view entity 3",
		"net_Tick: tick 990",
	};

	// The -P net lines without their bit positions.
	Log WithoutPositions(const Log& lines)
	{
		// Anchored at the start, so numbers within a message stay: "9761 svc_ServerInfo: ..."
		// loses its first five characters, and a heading such as "NetMessageCoder::Decode" passes
		// unchanged.
		static const std::regex position("^[0-9]+ ");
		Log out;
		for (const std::string& line : lines)
			out.push_back(std::regex_replace(line, position, ""));
		return out;
	}

	Log Concat(std::initializer_list<Log> parts)
	{
		Log out;
		for (const Log& part : parts)
			out.insert(out.end(), part.begin(), part.end());
		return out;
	}
}

// One run is checked from four sides: the printed lines, the order of the listener's events, the
// state the world ends in, and the bytes written back.
TEST(NetMessagesEndToEnd, EveryKindIsPrintedAppliedInOrderAndWrittenBack)
{
	const SampleMessages messages = Messages();
	const NetMessageList signon = SignonMessages(messages);
	// This refers into the message that signon owns, so signon has to stay alive while the
	// declarations are used. Entry 0 is player_death, the event the packet carries.
	const auto& declarations = static_cast<NetGameEventListMessage&>(*signon[3]).m_Declarations;
	DemoBuilder demo;
	demo.Header()
		.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_signon, 0, signon))
		.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, 7, PacketMessages(messages, declarations[0])))
		.Stop();
	// Not const, because the header's last field is zeroed in it before the comparison at the end.
	std::vector<std::byte> input = demo.Bytes();

	ConsoleCapture console;
	// Without the net flag the pass would print no message lines for the capture to collect. Both
	// objects and the listener have to be in place before Run.
	PrintFlagsGuard flags({ .net = true });
	RecordingListener listener;
	DemoPass pass(ToSharedBytes(input), input.size());
	pass.AddListener(&listener);
	pass.Run();

	// One line per message while reading, and again while writing.
	const Log lines = console.Lines();
	// The headings alternate because the pass works command by command: the signon block is read
	// and encoded again before the packet is read. That makes 4 headings and 4 times 12 messages,
	// 52 lines.
	EXPECT_EQ(WithoutPositions(lines),
		Concat({ { "NetMessageCoder::Decode" }, SignonDescriptions, { "NetMessageCoder::Encode" }, SignonDescriptions,
			{ "NetMessageCoder::Decode" }, PacketDescriptions, { "NetMessageCoder::Encode" }, PacketDescriptions }));
	// Decode positions are bit offsets in the file: the signon block starts
	// after the header, the command's type byte and its 92 bytes of fields;
	// the type and the fixed fields of the server info take 288 bits, its
	// strings 152, then a bool.
	const uint64_t blockStart = (1072 + 1 + 92) * 8;
	// Index 0 is the heading. The position is where reading of the message ended, not where it
	// began: 9320 + 441 = 9761.
	EXPECT_EQ(lines[1], std::to_string(blockStart + 288 + 152 + 1) +
			" svc_ServerInfo: game \"game\", map \"arena\", max 16");

	// Both lines around the string command are made from this text. Cutting the 8 letters of
	// "Applying" leaves the rest with its leading space, to which "Applied" is joined.
	const std::string connect = "Applying net_StringCmd: \"connect now\"";
	// A message's own events fall between its "Applying" and "Applied" lines, and a change is
	// announced before and after it is made. The game event's keys appear sorted by name, not in
	// declared order, and "connect now" arrives split into words.
	const Log expectedEvents = {
		"DemoTick 0",
		"Applying svc_ServerInfo: game \"game\", map \"arena\", max 16",
		"Applied svc_ServerInfo: game \"game\", map \"arena\", max 16",
		"Applying net_SignonState: state 2, count 5",
		"SignonStateChanging 2 5",
		"SignonStateChanged",
		"Applied net_SignonState: state 2, count 5",
		"Applying net_SetConVar: 2 cvars, \"mp_limit\"=\"30\"",
		"ConVar mp_limit=30",
		"ConVar sv_gravity=800",
		"Applied net_SetConVar: 2 cvars, \"mp_limit\"=\"30\"",
		"Applying svc_GameEventList: number 2, bytes 25",
		"GameEventListChanging 2",
		"GameEventListChanged",
		"Applied svc_GameEventList: number 2, bytes 25",
		"Applying svc_VoiceInit: codec \"vaudio_celt\", qualitty 5",
		"VoiceInitChanging vaudio_celt 22050",
		"VoiceInitChanged",
		"Applied svc_VoiceInit: codec \"vaudio_celt\", qualitty 5",
		connect,
		"StringCommand [connect] [now]",
		"Applied" + connect.substr(8),
		"Applying svc_SetPause: paused",
		"Applied svc_SetPause: paused",
		"Applying svc_Print: \"welcome\"",
		"Print welcome",
		"Applied svc_Print: \"welcome\"",
		"Applying net_File: logo.dat 1",
		"Applied net_File: logo.dat 1",
		"Applying svc_GetCvarValue: cvar: rate, cookie: -7",
		"Applied svc_GetCvarValue: cvar: rate, cookie: -7",
		"Applying svc_Prefetch: type0 index 42",
		"Applied svc_Prefetch: type0 index 42",
		"DemoTick 7",
		"Applying net_Tick: tick 1000",
		"ServerTick 1000",
		"Applied net_Tick: tick 1000",
		"Applying svc_Sounds: number 2, bytes 2",
		"Applied svc_Sounds: number 2, bytes 2",
		"Applying svc_VoiceData: client 4, bytes 3",
		"Applied svc_VoiceData: client 4, bytes 3",
		"Applying svc_SetView: view entity 3",
		"ViewEntityChanging 3",
		"ViewEntityChanged",
		"Applied svc_SetView: view entity 3",
		"Applying svc_FixAngle: absolute 90 180 0",
		"Applied svc_FixAngle: absolute 90 180 0",
		"Applying svc_CrosshairAngle: (45.0 0.0 0.0)",
		"Applied svc_CrosshairAngle: (45.0 0.0 0.0)",
		"Applying svc_BspDecal: tex 8, ent 12, mod 30 lowpriority 0",
		"Applied svc_BspDecal: tex 8, ent 12, mod 30 lowpriority 0",
		"Applying svc_UserMessage: type 5, bytes 2",
		"Applied svc_UserMessage: type 5, bytes 2",
		"Applying svc_EntityMessage: entity 12, class 40, bytes 1",
		"Applied svc_EntityMessage: entity 12, class 40, bytes 1",
		"Applying svc_GameEvent: bytes 10",
		"GameEvent player_death headshot=1 userid=-2 weapon=knife",
		"Applied svc_GameEvent: bytes 10",
		"Applying svc_SetView: view entity 3",
		"ViewEntityChanging 3",
		"ViewEntityChanged",
		"Applied svc_SetView: view entity 3",
		"Applying net_Tick: tick 990",
		"ServerTick -10",
		"Applied net_Tick: tick 990",
	};
	EXPECT_EQ(listener.m_Log, expectedEvents);

	const WorldState& world = *pass.GetWorld();
	EXPECT_EQ(world.m_Tick, 990);
	EXPECT_EQ(world.m_DemoTick, 7);
	// An assertion that ends the test, since the next line dereferences the pointer.
	ASSERT_TRUE(world.m_ServerInfo);
	EXPECT_EQ(world.m_ServerInfo->m_MapName, "arena");
	EXPECT_EQ(world.m_ConVars.at("sv_gravity"), "800");
	EXPECT_EQ(world.m_GameEventDeclarations.size(), 2u);
	EXPECT_TRUE(world.m_Paused);
	EXPECT_EQ(world.m_PrintLog.str(), "welcome");
	EXPECT_EQ(world.m_ViewEntity, 3u);

	// Everything written back as built, but for the header's last field.
	std::fill(input.begin() + 1068, input.begin() + 1072, std::byte{ 0 });
	const auto output = pass.GetOutputBytes();
	// Given both ends of both ranges, std::equal also fails when the lengths differ, so a cut or
	// extended output cannot pass.
	EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin(), input.end()));
}
