// A built demo whose signon and packet commands carry every kind of the
// connection, control, sound, voice, view, user, entity and game event
// messages, run through the whole pass.

#include "../net/NetTestSupport.h"

#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "driver/DemoPass.h"
#include "net/NetBspDecalMessage.h"
#include "net/NetCrosshairAngleMessage.h"
#include "net/NetEntityMessage.h"
#include "net/NetFileMessage.h"
#include "net/NetFixAngleMessage.h"
#include "net/NetGetCvarValueMessage.h"
#include "net/NetPrefetchMessage.h"
#include "net/NetPrintMessage.h"
#include "net/NetServerInfoMessage.h"
#include "net/NetSetConVarMessage.h"
#include "net/NetSetPauseMessage.h"
#include "net/NetSetViewMessage.h"
#include "net/NetSignonStateMessage.h"
#include "net/NetSoundMessage.h"
#include "net/NetStringCmdMessage.h"
#include "net/NetTickMessage.h"
#include "net/NetUsrMsgMessage.h"
#include "net/NetVoiceDataMessage.h"
#include "net/NetVoiceInitMessage.h"
#include "world/NetGameEventListMessage.h"
#include "world/NetGameEventMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using namespace nettest;

namespace
{
	using Log = std::vector<std::string>;

	template<typename T>
	std::shared_ptr<T> Make()
	{
		return std::make_shared<T>();
	}

	GameEventDeclaration Declaration(int32_t id, std::string name, std::vector<GameEventDeclaration::Key> keys)
	{
		GameEventDeclaration d;
		d.m_ID = id;
		d.m_Name = std::move(name);
		d.m_Keys = std::move(keys);
		return d;
	}

	NetMessageList SignonMessages()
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

		auto convars = Make<NetSetConVarMessage>();
		convars->m_ConVars = { { "mp_limit", "30" }, { "sv_gravity", "800" } };

		auto list = Make<NetGameEventListMessage>();
		list->m_Declarations = {
			Declaration(1, "player_death", { { "userid", GameEventDataType::Short }, { "headshot", GameEventDataType::Bool },
											   { "weapon", GameEventDataType::String } }),
			Declaration(2, "round_end", { { "winner", GameEventDataType::Byte }, { "time", GameEventDataType::Float } }),
		};
		list->m_BitCount = 200;

		auto voice = Make<NetVoiceInitMessage>();
		voice->m_Codec = "vaudio_celt";
		voice->m_Quality = 5;
		voice->m_SampleRate = 22050;

		auto command = Make<NetStringCmdMessage>();
		command->m_Command = "connect now";

		auto pause = Make<NetSetPauseMessage>();
		pause->m_Paused = true;

		auto print = Make<NetPrintMessage>();
		print->m_Message = "welcome";

		auto file = Make<NetFileMessage>();
		file->m_TransferID = 3;
		file->m_FileName = "logo.dat";
		file->m_Status = FileStatus(1);

		auto cvar = Make<NetGetCvarValueMessage>();
		cvar->m_Cookie = -7;
		cvar->m_CvarName = "rate";

		auto prefetch = Make<NetPrefetchMessage>();
		prefetch->m_SoundIndex = 42;

		return { info, signon, convars, list, voice, command, pause, print, file, cvar, nullptr, prefetch };
	}

	NetMessageList PacketMessages(const GameEventDeclaration& death)
	{
		auto tick = Make<NetTickMessage>();
		tick->m_Tick = 1000;
		tick->m_HostFrameTime = 0.015f;

		auto sound = Make<NetSoundMessage>();
		sound->m_NumSounds = 2;
		sound->m_Data = PacketBuilder::Payload({ { 0x1234, 13 } });

		auto voice = Make<NetVoiceDataMessage>();
		voice->m_Client = 4;
		voice->m_Data = PacketBuilder::Payload({ { 0xFFFFFF, 24 } });

		auto view = Make<NetSetViewMessage>();
		view->m_ViewEntity = 3;

		auto fix = Make<NetFixAngleMessage>();
		fix->m_Angles = { 90.0f, 180.0f, 0.0f };

		auto crosshair = Make<NetCrosshairAngleMessage>();
		crosshair->m_Angles = { 45.0f, 0.0f, 0.0f };

		auto decal = Make<NetBspDecalMessage>();
		decal->m_Position = { 1.0f, 0.0f, -2.5f };
		decal->m_DecalTextureIndex = 8;
		decal->m_EntIndex = 12;
		decal->m_ModelIndex = 30;

		auto user = Make<NetUsrMsgMessage>();
		user->m_Type = UserMessageType(5);
		user->m_Data = PacketBuilder::Payload({ { 0xAB, 8 }, { 1, 1 } });

		auto entity = Make<NetEntityMessage>();
		entity->m_EntityIndex = 12;
		entity->m_ClassID = 40;
		entity->m_Data = PacketBuilder::Payload({ { 0, 2 } });

		auto event = Make<NetGameEventMessage>();
		event->m_Data = PacketBuilder::GameEventPayload(0, death,
			{ { "userid", int32_t(-2) }, { "headshot", true }, { "weapon", std::string("knife") } });

		auto tick2 = Make<NetTickMessage>();
		tick2->m_Tick = 990;

		return { tick, sound, voice, view, fix, crosshair, decal, user, entity, event, view, tick2 };
	}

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

TEST(NetMessagesEndToEnd, EveryKindIsPrintedAppliedInOrderAndWrittenBack)
{
	const NetMessageList signon = SignonMessages();
	const auto& declarations = static_cast<NetGameEventListMessage&>(*signon[3]).m_Declarations;
	DemoBuilder demo;
	demo.Header()
		.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_signon, 0, signon))
		.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, 7, PacketMessages(declarations[0])))
		.Stop();
	std::vector<std::byte> input = demo.Bytes();

	ConsoleCapture console;
	PrintFlags flags(true);
	RecordingListener listener;
	DemoPass pass(ToSharedBytes(input), input.size());
	pass.AddListener(&listener);
	pass.Run();

	// One line per message while reading, and again while writing.
	const Log lines = console.Lines();
	EXPECT_EQ(WithoutPositions(lines),
		Concat({ { "NetMessageCoder::Decode" }, SignonDescriptions, { "NetMessageCoder::Encode" }, SignonDescriptions,
			{ "NetMessageCoder::Decode" }, PacketDescriptions, { "NetMessageCoder::Encode" }, PacketDescriptions }));
	// Decode positions are bit offsets in the file: the signon block starts
	// after the header, the command's type byte and its 92 bytes of fields;
	// the type and the fixed fields of the server info take 288 bits, its
	// strings 152, then a bool.
	const uint64_t blockStart = (1072 + 1 + 92) * 8;
	EXPECT_EQ(lines[1], std::to_string(blockStart + 288 + 152 + 1) +
			" svc_ServerInfo: game \"game\", map \"arena\", max 16");

	const std::string connect = "Applying net_StringCmd: \"connect now\"";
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
	EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin(), input.end()));
}
