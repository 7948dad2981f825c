#pragma once

#include "net/NetMessage.h"
#include "world/GameEventDeclaration.h"

#include <cstdint>
#include <vector>

namespace demomend
{
// svc_GameEventList: the declarations of every event the server may send.
class NetGameEventListMessage final : public NetMessage<NetGameEventListMessage, NetMessageType::SVC_GAMEEVENTLIST>
{
public:
	void ReadElement(BitIOReader& reader) override;
	// Writes m_BitCount as read; it is not recomputed from the declarations.
	void WriteElement(BitIOWriter& writer) const override;
	// Replaces the world's declarations after asking
	// OnGameEventListChanging, then tells OnGameEventListChanged.
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	uint32_t m_BitCount = 0; // size in bits of the declarations as sent
	std::vector<GameEventDeclaration> m_Declarations;
};
} // namespace demomend
