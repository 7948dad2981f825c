#pragma once

#include "net/NetMessage.h"
#include "net/ServerInfo.h"

namespace demomend
{
// svc_ServerInfo: the server description. The message's fields are the
// ServerInfo record that the world keeps a copy of.
class NetServerInfoMessage final : public NetMessage<NetServerInfoMessage, NetMessageType::SVC_SERVERINFO>,
								   public ServerInfo
{
public:
	void ReadElement(BitIOReader& reader) override;
	// Re-encodes the platform as 'l', 'w' or '?', whatever character was read.
	void WriteElement(BitIOWriter& writer) const override;
	// Replaces the world's server information with a copy of this record.
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
