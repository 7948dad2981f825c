#include "net/NetMessageFactory.h"

#include "bitio/NotImplementedException.h"
#include "net/NetBspDecalMessage.h"
#include "net/NetClassInfoMessage.h"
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
#include "stringtables/NetCreateStringTableMessage.h"
#include "stringtables/NetUpdateStringTableMessage.h"
#include "world/NetGameEventListMessage.h"
#include "world/NetGameEventMessage.h"
#include "world/NetPacketEntitiesMessage.h"
#include "world/NetTempEntitiesMessage.h"

std::shared_ptr<INetMessage> NetMessageFactory::CreateNetMessage(NetMessageType type)
{
	// One allocation for object and count.
	switch (type)
	{
	case NetMessageType::NET_FILE: return std::make_shared<NetFileMessage>();
	case NetMessageType::NET_TICK: return std::make_shared<NetTickMessage>();
	case NetMessageType::NET_STRINGCMD: return std::make_shared<NetStringCmdMessage>();
	case NetMessageType::NET_SETCONVAR: return std::make_shared<NetSetConVarMessage>();
	case NetMessageType::NET_SIGNONSTATE: return std::make_shared<NetSignonStateMessage>();
	case NetMessageType::SVC_PRINT: return std::make_shared<NetPrintMessage>();
	case NetMessageType::SVC_SERVERINFO: return std::make_shared<NetServerInfoMessage>();
	case NetMessageType::SVC_CLASSINFO: return std::make_shared<NetClassInfoMessage>();
	case NetMessageType::SVC_SETPAUSE: return std::make_shared<NetSetPauseMessage>();
	case NetMessageType::SVC_CREATESTRINGTABLE: return std::make_shared<NetCreateStringTableMessage>();
	case NetMessageType::SVC_UPDATESTRINGTABLE: return std::make_shared<NetUpdateStringTableMessage>();
	case NetMessageType::SVC_VOICEINIT: return std::make_shared<NetVoiceInitMessage>();
	case NetMessageType::SVC_VOICEDATA: return std::make_shared<NetVoiceDataMessage>();
	case NetMessageType::SVC_SOUND: return std::make_shared<NetSoundMessage>();
	case NetMessageType::SVC_SETVIEW: return std::make_shared<NetSetViewMessage>();
	case NetMessageType::SVC_FIXANGLE: return std::make_shared<NetFixAngleMessage>();
	case NetMessageType::SVC_CROSSHAIRANGLE: return std::make_shared<NetCrosshairAngleMessage>();
	case NetMessageType::SVC_BSPDECAL: return std::make_shared<NetBspDecalMessage>();
	case NetMessageType::SVC_USERMESSAGE: return std::make_shared<NetUsrMsgMessage>();
	case NetMessageType::SVC_ENTITYMESSAGE: return std::make_shared<NetEntityMessage>();
	case NetMessageType::SVC_GAMEEVENT: return std::make_shared<NetGameEventMessage>();
	case NetMessageType::SVC_PACKETENTITIES: return std::make_shared<NetPacketEntitiesMessage>();
	case NetMessageType::SVC_TEMPENTITIES: return std::make_shared<NetTempEntitiesMessage>();
	case NetMessageType::SVC_PREFETCH: return std::make_shared<NetPrefetchMessage>();
	case NetMessageType::SVC_GAMEEVENTLIST: return std::make_shared<NetGameEventListMessage>();
	case NetMessageType::SVC_GETCVARVALUE: return std::make_shared<NetGetCvarValueMessage>();

	// Never decoded: 0 (an empty list entry, not a message), 1, 9 and 29.
	default:
		throw NotImplementedException(ToString(type));
	}
}
