#include "net/NetMessageType.h"

#include <stdexcept>

std::ostream& operator<<(std::ostream& os, NetMessageType type)
{
	switch (type)
	{
	case NetMessageType::NET_NOOP: return os << "NetMessageType::NET_NOOP";
	case NetMessageType::NET_DISCONNECT: return os << "NetMessageType::NET_DISCONNECT";
	case NetMessageType::NET_FILE: return os << "NetMessageType::NET_FILE";
	case NetMessageType::NET_TICK: return os << "NetMessageType::NET_TICK";
	case NetMessageType::NET_STRINGCMD: return os << "NetMessageType::NET_STRINGCMD";
	case NetMessageType::NET_SETCONVAR: return os << "NetMessageType::NET_SETCONVAR";
	case NetMessageType::NET_SIGNONSTATE: return os << "NetMessageType::NET_SIGNONSTATE";
	case NetMessageType::SVC_PRINT: return os << "NetMessageType::SVC_PRINT";
	case NetMessageType::SVC_SERVERINFO: return os << "NetMessageType::SVC_SERVERINFO";
	case NetMessageType::SVC_SENDTABLE: return os << "NetMessageType::SVC_SENDTABLE";
	case NetMessageType::SVC_CLASSINFO: return os << "NetMessageType::SVC_CLASSINFO";
	case NetMessageType::SVC_SETPAUSE: return os << "NetMessageType::SVC_SETPAUSE";
	case NetMessageType::SVC_CREATESTRINGTABLE: return os << "NetMessageType::SVC_CREATESTRINGTABLE";
	case NetMessageType::SVC_UPDATESTRINGTABLE: return os << "NetMessageType::SVC_UPDATESTRINGTABLE";
	case NetMessageType::SVC_VOICEINIT: return os << "NetMessageType::SVC_VOICEINIT";
	case NetMessageType::SVC_VOICEDATA: return os << "NetMessageType::SVC_VOICEDATA";
	case NetMessageType::SVC_SOUND: return os << "NetMessageType::SVC_SOUND";
	case NetMessageType::SVC_SETVIEW: return os << "NetMessageType::SVC_SETVIEW";
	case NetMessageType::SVC_FIXANGLE: return os << "NetMessageType::SVC_FIXANGLE";
	case NetMessageType::SVC_CROSSHAIRANGLE: return os << "NetMessageType::SVC_CROSSHAIRANGLE";
	case NetMessageType::SVC_BSPDECAL: return os << "NetMessageType::SVC_BSPDECAL";
	case NetMessageType::SVC_USERMESSAGE: return os << "NetMessageType::SVC_USERMESSAGE";
	case NetMessageType::SVC_ENTITYMESSAGE: return os << "NetMessageType::SVC_ENTITYMESSAGE";
	case NetMessageType::SVC_GAMEEVENT: return os << "NetMessageType::SVC_GAMEEVENT";
	case NetMessageType::SVC_PACKETENTITIES: return os << "NetMessageType::SVC_PACKETENTITIES";
	case NetMessageType::SVC_TEMPENTITIES: return os << "NetMessageType::SVC_TEMPENTITIES";
	case NetMessageType::SVC_PREFETCH: return os << "NetMessageType::SVC_PREFETCH";
	case NetMessageType::SVC_MENU: return os << "NetMessageType::SVC_MENU";
	case NetMessageType::SVC_GAMEEVENTLIST: return os << "NetMessageType::SVC_GAMEEVENTLIST";
	case NetMessageType::SVC_GETCVARVALUE: return os << "NetMessageType::SVC_GETCVARVALUE";
	}
	throw std::invalid_argument("msg was not a valid NetMessageType");
}
