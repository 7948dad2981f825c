#pragma once

#include "DemoBuilder.h"

#include "demo/DemoDataTablesCommand.h"
#include "net/NetBspDecalMessage.h"
#include "net/NetCrosshairAngleMessage.h"
#include "net/NetEntityMessage.h"
#include "net/NetFileMessage.h"
#include "net/NetFixAngleMessage.h"
#include "net/NetGetCvarValueMessage.h"
#include "net/NetMessageList.h"
#include "net/NetPrefetchMessage.h"
#include "net/NetPrintMessage.h"
#include "net/NetSetConVarMessage.h"
#include "net/NetSetPauseMessage.h"
#include "net/NetSetViewMessage.h"
#include "net/NetSoundMessage.h"
#include "net/NetStringCmdMessage.h"
#include "net/NetUsrMsgMessage.h"
#include "net/NetVoiceDataMessage.h"
#include "net/NetVoiceInitMessage.h"
#include "world/GameEventDeclaration.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace demomend;

// Complete demos and message streams of a small made-up game, for the
// robustness sweeps, the fuzz seeds and anything else that wants a demo with
// something of every kind in it. Everything is written with the library's own
// element writers.
namespace demobuilder
{
	// Send tables and server classes: integers, floats, vectors, strings and
	// arrays in nested tables with references and exclusions.
	std::shared_ptr<DemoDataTablesCommand> SampleGameTables(uint32_t tick = 0);

	// The game event declarations the sample game's svc_GameEventList holds.
	std::vector<GameEventDeclaration> SampleGameEvents();

	// Slots of the string tables the sample signon creates, in creation order.
	enum SampleTableSlot : uint8_t
	{
		DownloadablesSlot = 0,
		InstanceBaselineSlot = 5,
		UserInfoSlot = 7,
	};

	// The sample signon's and packets' messages that touch no entities, string
	// tables, classes or events, one by one, for tests that put them in lists
	// of their own and set the fields their expectations name. Every call
	// makes new ones.
	struct SampleMessages
	{
		std::shared_ptr<NetSetConVarMessage> m_SetConVar;
		std::shared_ptr<NetVoiceInitMessage> m_VoiceInit;
		std::shared_ptr<NetSoundMessage> m_Sound;
		std::shared_ptr<NetVoiceDataMessage> m_VoiceData;
		std::shared_ptr<NetSetViewMessage> m_SetView;
		std::shared_ptr<NetFixAngleMessage> m_FixAngle;
		std::shared_ptr<NetCrosshairAngleMessage> m_CrosshairAngle;
		std::shared_ptr<NetBspDecalMessage> m_BspDecal;
		std::shared_ptr<NetUsrMsgMessage> m_UsrMsg;
		std::shared_ptr<NetEntityMessage> m_EntityMessage;
		std::shared_ptr<NetStringCmdMessage> m_StringCmd;
		std::shared_ptr<NetSetPauseMessage> m_SetPause;
		std::shared_ptr<NetPrintMessage> m_Print;
		std::shared_ptr<NetFileMessage> m_File;
		std::shared_ptr<NetGetCvarValueMessage> m_GetCvarValue;
		std::shared_ptr<NetPrefetchMessage> m_Prefetch;
	};
	SampleMessages MakeSampleMessages();

	// The signon messages that load the sample game into a world: server
	// info, class info, the string tables (compressed and not, fixed and
	// variable user data), the game event list, sign-on states and cvars.
	NetMessageList SampleSignonMessages();

	// Messages of game packets, one list per packet, together holding every
	// message kind that may appear in a packet.
	std::vector<NetMessageList> SamplePacketMessages();

	// Appends the commands that load the sample game (dem_datatables, then a
	// dem_signon with SampleSignonMessages()) to a demo after its header.
	void AppendSampleWorld(DemoBuilder& demo);

	// A whole demo: header, the sample world, sync tick, console and user
	// commands, a dem_stringtables snapshot that lacks a static baseline, the
	// sample packets and dem_stop.
	std::vector<std::byte> EveryKindDemo();

	// A user message of this type with these body bytes.
	std::shared_ptr<NetUsrMsgMessage> UserMessage(uint8_t type, const std::vector<uint8_t>& body);
	// A chat user message (type 4): the client index, the chat flag, then
	// each string with its zero byte.
	std::shared_ptr<NetUsrMsgMessage> ChatMessage(uint8_t client, bool chat, const std::vector<std::string>& strings);

	// A short match in the sample world, for the examples: three players
	// (Alice, user id 2, entity 1; Bob, 3, entity 2; Botty, 4, entity 6)
	// are listed; their entities of the player class enter at tick 1000 and
	// move; deaths ("player_death": userid, attacker,
	// weapon) at ticks 1001 and 1002, one by the world (attacker 0); chat
	// lines with a format name and a whole line with colour codes; at tick
	// 1003 Bob is renamed Robert, Botty's entry is emptied and Dana (5,
	// entity 4) joins.
	std::vector<std::byte> MatchDemo();

	// Named byte blocks of message streams as a packet carries them, each
	// decodable against the sample world.
	std::vector<std::pair<std::string, std::vector<std::byte>>> SampleMessageStreams();

	// The bytes a writer holds from its start, its last byte completed with
	// zero bits.
	std::vector<std::byte> WrittenBytes(const BitIOWriter& writer);
}
