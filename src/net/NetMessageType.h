#pragma once

#include "bitio/BitIOTypeName.h"

#include <cstdint>
#include <ostream>

namespace demomend
{
// Every kind of network message, in wire order: the one list that the enum,
// the printed names and the message factory are made from. A decoded kind is
// MESSAGE(name, wire value, message class); a kind that is never decoded is
// UNDECODED(name, wire value). To add a kind, add its line here and include
// its class's header in net/NetMessageFactory.cpp.
#define DEMOMEND_NET_MESSAGE_KINDS(MESSAGE, UNDECODED)                  \
	UNDECODED(NET_NOOP, 0)                                          \
	UNDECODED(NET_DISCONNECT, 1)                                    \
	MESSAGE(NET_FILE, 2, NetFileMessage)                            \
	MESSAGE(NET_TICK, 3, NetTickMessage)                            \
	MESSAGE(NET_STRINGCMD, 4, NetStringCmdMessage)                  \
	MESSAGE(NET_SETCONVAR, 5, NetSetConVarMessage)                  \
	MESSAGE(NET_SIGNONSTATE, 6, NetSignonStateMessage)              \
	MESSAGE(SVC_PRINT, 7, NetPrintMessage)                          \
	MESSAGE(SVC_SERVERINFO, 8, NetServerInfoMessage)                \
	UNDECODED(SVC_SENDTABLE, 9)                                     \
	MESSAGE(SVC_CLASSINFO, 10, NetClassInfoMessage)                 \
	MESSAGE(SVC_SETPAUSE, 11, NetSetPauseMessage)                   \
	MESSAGE(SVC_CREATESTRINGTABLE, 12, NetCreateStringTableMessage) \
	MESSAGE(SVC_UPDATESTRINGTABLE, 13, NetUpdateStringTableMessage) \
	MESSAGE(SVC_VOICEINIT, 14, NetVoiceInitMessage)                 \
	MESSAGE(SVC_VOICEDATA, 15, NetVoiceDataMessage)                 \
	MESSAGE(SVC_SOUND, 17, NetSoundMessage)                         \
	MESSAGE(SVC_SETVIEW, 18, NetSetViewMessage)                     \
	MESSAGE(SVC_FIXANGLE, 19, NetFixAngleMessage)                   \
	MESSAGE(SVC_CROSSHAIRANGLE, 20, NetCrosshairAngleMessage)       \
	MESSAGE(SVC_BSPDECAL, 21, NetBspDecalMessage)                   \
	MESSAGE(SVC_USERMESSAGE, 23, NetUsrMsgMessage)                  \
	MESSAGE(SVC_ENTITYMESSAGE, 24, NetEntityMessage)                \
	MESSAGE(SVC_GAMEEVENT, 25, NetGameEventMessage)                 \
	MESSAGE(SVC_PACKETENTITIES, 26, NetPacketEntitiesMessage)       \
	MESSAGE(SVC_TEMPENTITIES, 27, NetTempEntitiesMessage)           \
	MESSAGE(SVC_PREFETCH, 28, NetPrefetchMessage)                   \
	UNDECODED(SVC_MENU, 29)                                         \
	MESSAGE(SVC_GAMEEVENTLIST, 30, NetGameEventListMessage)         \
	MESSAGE(SVC_GETCVARVALUE, 31, NetGetCvarValueMessage)

// Type of a network message: 8 bits in memory, 6 bits on the wire.
enum class NetMessageType : uint8_t
{
#define DEMOMEND_NET_MESSAGE_ENUMERATOR(name, value, ...) name = value,
	DEMOMEND_NET_MESSAGE_KINDS(DEMOMEND_NET_MESSAGE_ENUMERATOR, DEMOMEND_NET_MESSAGE_ENUMERATOR)
#undef DEMOMEND_NET_MESSAGE_ENUMERATOR
};

DEMOMEND_BITIO_TYPENAME(NetMessageType, "enum NetMessageType");

// The printed name, "NetMessageType::NET_TICK" and so on; a value that is no
// enumerator raises std::invalid_argument "msg was not a valid NetMessageType".
const char* ToString(NetMessageType type);

// Prints the name given by ToString, with the same error.
std::ostream& operator<<(std::ostream& os, NetMessageType type);
} // namespace demomend
