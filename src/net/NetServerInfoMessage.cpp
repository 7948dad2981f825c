/*
 * Maps the server description to and from its wire form and hands it to the world. One Fields
 * template serves reading and writing, so the order of its calls is the wire order in both
 * directions. PlatformCodec sits between the platform character and the stored number, and
 * ApplyWorldState copies the finished record over the world's last one.
 */
#include "net/NetServerInfoMessage.h"

#include "world/WorldState.h"

namespace demomend
{
namespace
{
	// The platform is sent as one character: 'l' or 'w' in either case.
	struct PlatformCodec
	{
		using Wire = unsigned char;
		// The case is lost here: 'W' gives 2, which Encode writes back as 'w'. Any other character
		// gives 0, written back as '?'.
		static uint8_t Decode(Wire c)
		{
			if (c == 'L' || c == 'l')
				return 1;
			if (c == 'W' || c == 'w')
				return 2;
			return 0;
		}
		static uint64_t Encode(uint8_t platform)
		{
			switch (platform)
			{
			case 1: return 'l';
			case 2: return 'w';
			default: return '?';
			}
		}
	};
}

template<typename Self, typename IO>
void NetServerInfoMessage::Fields(Self& self, IO& io)
{
	io.Bits("NetServerInfoMessage::m_Protocol", self.m_Protocol, 16);
	io.Bits("NetServerInfoMessage::m_ServerCount", self.m_ServerCount, 32);
	io.Bool("NetServerInfoMessage::m_IsHLTV", self.m_IsHLTV);
	io.Bool("NetServerInfoMessage::m_IsDedicated", self.m_IsDedicated);
	io.Bits("NetServerInfoMessage::m_ClientCRC", self.m_ClientCRC, 32);
	io.Bits("NetServerInfoMessage::m_MaxClasses", self.m_MaxClasses, 16);
	io.Bytes(self.m_RawBlock);
	io.Bits("NetServerInfoMessage::m_PlayerSlot", self.m_PlayerSlot, 8);
	io.Bits("NetServerInfoMessage::m_MaxClients", self.m_MaxClients, 8);
	io.Bits("NetServerInfoMessage::m_TickInterval", self.m_TickInterval, 32);
	io.template Coded<PlatformCodec>(nullptr, self.m_Platform, 8);
	io.String("NetServerInfoMessage::m_GameDirectory", self.m_GameDirectory);
	io.String("NetServerInfoMessage::m_MapName", self.m_MapName);
	io.String("NetServerInfoMessage::m_SkyName", self.m_SkyName);
	io.String("NetServerInfoMessage::m_Hostname", self.m_Hostname);
	io.Bool("NetServerInfoMessage::_unknown", self._unknown);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetServerInfoMessage)

void NetServerInfoMessage::ApplyWorldState(WorldState& world)
{
	// The cast selects the ServerInfo base, so the record alone is copied and the world's copy
	// doesn't depend on this message afterwards.
	world.m_ServerInfo = static_cast<const ServerInfo&>(*this);
}

std::ostream& NetServerInfoMessage::Describe(std::ostream& os) const
{
	return os << "svc_ServerInfo: game \"" << m_GameDirectory << "\", map \"" << m_MapName << "\", max "
			  << static_cast<unsigned>(m_MaxClients);
}
} // namespace demomend
