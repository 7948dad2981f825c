#pragma once

#include "net/NetMessage.h"

#include <string>
#include <utility>
#include <vector>

namespace demomend
{
// net_SetConVar: console variables with their values, in wire order.
class NetSetConVarMessage final : public NetMessage<NetSetConVarMessage, NetMessageType::NET_SETCONVAR>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// Per pair: OnConVar, then the world's value is set.
	void ApplyWorldState(WorldState& world) override;
	// Shows the count and the first pair only.
	std::ostream& Describe(std::ostream& os) const override;

	std::vector<std::pair<std::string, std::string>> m_ConVars;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
