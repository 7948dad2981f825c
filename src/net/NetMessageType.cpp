#include "net/NetMessageType.h"

#include <stdexcept>

const char* ToString(NetMessageType type)
{
	switch (type)
	{
	case NetMessageType::NET_NOOP: return "NetMessageType::NET_NOOP";
	case NetMessageType::NET_DISCONNECT: return "NetMessageType::NET_DISCONNECT";
	case NetMessageType::NET_FILE: return "NetMessageType::NET_FILE";
	case NetMessageType::NET_TICK: return "NetMessageType::NET_TICK";
	case NetMessageType::NET_STRINGCMD: return "NetMessageType::NET_STRINGCMD";
	case NetMessageType::NET_SETCONVAR: return "NetMessageType::NET_SETCONVAR";
	case NetMessageType::NET_SIGNONSTATE: return "NetMessageType::NET_SIGNONSTATE";
	case NetMessageType::SVC_PRINT: return "NetMessageType::SVC_PRINT";
	case NetMessageType::SVC_SERVERINFO: return "NetMessageType::SVC_SERVERINFO";
	case NetMessageType::SVC_SENDTABLE: return "NetMessageType::SVC_SENDTABLE";
	case NetMessageType::SVC_CLASSINFO: return "NetMessageType::SVC_CLASSINFO";
	case NetMessageType::SVC_SETPAUSE: return "NetMessageType::SVC_SETPAUSE";
	case NetMessageType::SVC_CREATESTRINGTABLE: return "NetMessageType::SVC_CREATESTRINGTABLE";
	case NetMessageType::SVC_UPDATESTRINGTABLE: return "NetMessageType::SVC_UPDATESTRINGTABLE";
	case NetMessageType::SVC_VOICEINIT: return "NetMessageType::SVC_VOICEINIT";
	case NetMessageType::SVC_VOICEDATA: return "NetMessageType::SVC_VOICEDATA";
	case NetMessageType::SVC_SOUND: return "NetMessageType::SVC_SOUND";
	case NetMessageType::SVC_SETVIEW: return "NetMessageType::SVC_SETVIEW";
	case NetMessageType::SVC_FIXANGLE: return "NetMessageType::SVC_FIXANGLE";
	case NetMessageType::SVC_CROSSHAIRANGLE: return "NetMessageType::SVC_CROSSHAIRANGLE";
	case NetMessageType::SVC_BSPDECAL: return "NetMessageType::SVC_BSPDECAL";
	case NetMessageType::SVC_USERMESSAGE: return "NetMessageType::SVC_USERMESSAGE";
	case NetMessageType::SVC_ENTITYMESSAGE: return "NetMessageType::SVC_ENTITYMESSAGE";
	case NetMessageType::SVC_GAMEEVENT: return "NetMessageType::SVC_GAMEEVENT";
	case NetMessageType::SVC_PACKETENTITIES: return "NetMessageType::SVC_PACKETENTITIES";
	case NetMessageType::SVC_TEMPENTITIES: return "NetMessageType::SVC_TEMPENTITIES";
	case NetMessageType::SVC_PREFETCH: return "NetMessageType::SVC_PREFETCH";
	case NetMessageType::SVC_MENU: return "NetMessageType::SVC_MENU";
	case NetMessageType::SVC_GAMEEVENTLIST: return "NetMessageType::SVC_GAMEEVENTLIST";
	case NetMessageType::SVC_GETCVARVALUE: return "NetMessageType::SVC_GETCVARVALUE";
	}
	throw std::invalid_argument("msg was not a valid NetMessageType");
}

std::ostream& operator<<(std::ostream& os, NetMessageType type)
{
	return os << ToString(type);
}
