#pragma once

#include "net/NetMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace demomend
{
// One class announced by svc_ClassInfo.
struct ClassInfoEntry
{
	uint16_t m_ClassID = 0;
	std::string m_ClassName;
	std::string m_DataTableName;
};

// svc_ClassInfo: the server classes of the game, each bound by name to a send
// table that an earlier dem_datatables command loaded. Applying it replaces
// the world's server class list.
class NetClassInfoMessage final : public NetMessage<NetClassInfoMessage, NetMessageType::SVC_CLASSINFO>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	uint32_t m_NumClasses = 0;
	bool m_ClassesOmitted = false;
	std::vector<ClassInfoEntry> m_Classes;
};
} // namespace demomend
