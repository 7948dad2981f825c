#pragma once

#include "net/NetMessage.h"

#include <cstdint>

namespace demomend
{
// svc_SetView: the entity the view is attached to.
class NetSetViewMessage final : public NetMessage<NetSetViewMessage, NetMessageType::SVC_SETVIEW>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// Asks OnViewEntityChanging; unless a listener cleared the apply flag,
	// stores the entity (also when unchanged) and tells OnViewEntityChanged.
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	uint32_t m_ViewEntity = 0;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
