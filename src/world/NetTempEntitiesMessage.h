#pragma once

#include "bitio/BitIOReader.h"
#include "net/INetMessage.h"

#include <cstdint>

// svc_TempEntities: short-lived effect entities, each a server class and a
// property delta. The records stay undecoded in m_Data until the message is
// applied, and are written back unchanged.
class NetTempEntitiesMessage final : public INetMessage
{
public:
	NetTempEntitiesMessage* CreateNew() const override { return new NetTempEntitiesMessage(); }
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	void ApplyWorldState(WorldState& world) override;
	NetMessageType GetType() const override { return NetMessageType::SVC_TEMPENTITIES; }
	std::ostream& Describe(std::ostream& os) const override;

	uint8_t m_NumEntries = 0;
	BitIOReader m_Data;
};
