/*
 * Expands the list of message kinds twice: into a table telling which kinds write back the bits
 * they read, and into a switch that makes the object for a kind. Both follow the list, so a new
 * kind needs no edit here beyond its header. NetMessagePool calls the switch when it has no object
 * to reuse, and NetMessageCoder asks the table while recording a decode.
 */
#include "net/NetMessageFactory.h"

#include "bitio/NotImplementedException.h"
#include "net/NetBspDecalMessage.h"
#include "net/NetClassInfoMessage.h"
#include "net/NetCrosshairAngleMessage.h"
#include "net/NetEntityMessage.h"
#include "net/NetFileMessage.h"
#include "net/NetFixAngleMessage.h"
#include "net/NetGetCvarValueMessage.h"
#include "net/NetMessage.h"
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

#include <array>
#include <type_traits>

namespace demomend
{
namespace
{
	constexpr std::array<bool, 64> WritesBackAsReadTable()
	{
		// Starts all false, which is what undecoded kinds and unused values keep.
		std::array<bool, 64> table{};
// A class's own constant hides the false inherited from NetMessage: NetEntityMessage sets entry 24
// to true, while NetFileMessage leaves entry 2 false.
#define DEMOMEND_NET_MESSAGE_EXACT(name, value, Class) table[value] = Class::WritesBackAsRead;
#define DEMOMEND_NET_MESSAGE_SKIP(name, value)
		DEMOMEND_NET_MESSAGE_KINDS(DEMOMEND_NET_MESSAGE_EXACT, DEMOMEND_NET_MESSAGE_SKIP)
#undef DEMOMEND_NET_MESSAGE_EXACT
#undef DEMOMEND_NET_MESSAGE_SKIP
		return table;
	}
}

// The 64 entries cover every index the header's mask of 63 can give.
const std::array<bool, 64> NetMessageFactory::s_WritesBackAsRead = WritesBackAsReadTable();

std::shared_ptr<INetMessage> NetMessageFactory::CreateNetMessage(NetMessageType type)
{
	// One allocation for object and count. Each class must be the one whose
	// GetType gives its kind.
	switch (type)
	{
// For NET_FILE this becomes a case returning a new NetFileMessage. The assertion stops a class
// listed under the wrong kind from compiling; otherwise GetType would disagree with the type read,
// and Encode would write the wrong one.
#define DEMOMEND_NET_MESSAGE_CREATE(name, value, Class)                                            \
	case NetMessageType::name:                                                                     \
		static_assert(std::is_base_of_v<NetMessage<Class, NetMessageType::name>, Class>,           \
			#Class " must derive from NetMessage<" #Class ", NetMessageType::" #name ">");         \
		return std::make_shared<Class>();
#define DEMOMEND_NET_MESSAGE_SKIP(name, value)
		DEMOMEND_NET_MESSAGE_KINDS(DEMOMEND_NET_MESSAGE_CREATE, DEMOMEND_NET_MESSAGE_SKIP)
#undef DEMOMEND_NET_MESSAGE_CREATE
#undef DEMOMEND_NET_MESSAGE_SKIP

	// Never decoded: 0 (an empty list entry, not a message) and the kinds
	// listed as undecoded.
	default:
		// ToString throws first for a value that is no enumerator, such as 16 or 22, so only named
		// kinds reach NotImplementedException.
		throw NotImplementedException(ToString(type));
	}
}
} // namespace demomend
