#pragma once

#include "bitio/BitIOReader.h"
#include "net/NetMessage.h"
#include "world/BaselineIndex.h"

#include <cstdint>
#include <optional>

namespace demomend
{
// svc_PacketEntities: the entity updates of one snapshot. The update records
// stay undecoded in m_Data until the message is applied, and are written back
// unchanged.
class NetPacketEntitiesMessage final : public NetMessage<NetPacketEntitiesMessage, NetMessageType::SVC_PACKETENTITIES>
{
public:
	// Widths of the fields on the wire.
	static constexpr uint8_t EntriesBits = 11;
	static constexpr uint8_t DeltaFromBits = 32;
	static constexpr uint8_t DataLengthBits = 20;
	static constexpr uint8_t SerialBits = 10;
	static constexpr uint8_t DeletionIndexBits = 11;

	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	uint32_t m_MaxEntries = 0;
	uint32_t m_UpdatedEntries = 0;
	bool m_IsDelta = false;
	bool m_UpdateBaseline = false;
	BaselineIndex m_Baseline = BaselineIndex::Baseline0;
	std::optional<int32_t> m_DeltaFrom;
	BitIOReader m_Data = BitPayload::Empty();

	// Raw fields and payloads only: written back, they are the bits read.
	static constexpr bool WritesBackAsRead = true;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
