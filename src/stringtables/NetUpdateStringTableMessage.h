#pragma once

#include "bitio/BitIOReader.h"
#include "net/NetMessage.h"
#include "stringtables/StringTableUpdate.h"

#include <cstdint>
#include <optional>

namespace demomend
{
// svc_UpdateStringTable: a further block of entries for the table in slot
// m_TableId. The block stays undecoded until it is applied, since its coding
// depends on the table.
class NetUpdateStringTableMessage final
	: public NetMessage<NetUpdateStringTableMessage, NetMessageType::SVC_UPDATESTRINGTABLE>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	std::optional<StringTableUpdate> m_Update; // a decoded block supplied by a library user
	uint8_t m_TableId = 0;
	uint32_t m_ChangedEntries = 0;
	BitIOReader m_Data = BitPayload::Empty();
};
} // namespace demomend
