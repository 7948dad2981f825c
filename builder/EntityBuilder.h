#pragma once

#include "BuiltValue.h"
#include "bitio/BitIOWriter.h"
#include "world/BaselineIndex.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

using namespace demomend;

namespace demomend
{
	class DemoDataTablesCommand;
	class NetPacketEntitiesMessage;
	class NetTempEntitiesMessage;
	class SendTable;
	class ServerClass;
}

namespace demobuilder
{
	// One property of a delta: its index in the class's flattened list and its
	// value. An index at or beyond the end of the list is written without a
	// value (for tests of bad input).
	struct PropertyChange
	{
		uint32_t m_Index = 0;
		BuiltValue m_Value;
	};

	// One record of a packet entities message.
	struct EntityUpdate
	{
		enum class Kind : uint8_t
		{
			Enter,  // enters the PVS: class, serial, delta
			Delta,  // stays: delta only
			Leave,  // leaves the PVS
			Delete, // leaves the PVS and is deleted
		};

		Kind m_Kind = Kind::Delta;
		uint32_t m_Index = 0;
		// The entity's class: sent on enter; on a delta it only selects how the
		// values are coded.
		uint32_t m_ClassIndex = 0;
		uint32_t m_Serial = 0;
		std::vector<PropertyChange> m_Changes;

		static EntityUpdate Enter(uint32_t index, uint32_t classIndex, uint32_t serial, std::vector<PropertyChange> changes);
		static EntityUpdate Delta(uint32_t index, uint32_t classIndex, std::vector<PropertyChange> changes);
		static EntityUpdate Leave(uint32_t index);
		static EntityUpdate Delete(uint32_t index);
	};

	// The fields of a packet entities message besides its records.
	struct PacketEntitiesHeader
	{
		uint32_t m_MaxEntries = 0;
		std::optional<int32_t> m_DeltaFrom; // present: a delta snapshot
		BaselineIndex m_Baseline = BaselineIndex::Baseline0;
		bool m_UpdateBaseline = false;
		// Explicit deletions, written after the records of a delta snapshot.
		std::vector<uint32_t> m_Deletions;
	};

	// One record of a temp entities message.
	struct TempEntityRecord
	{
		// The class field as sent: the class index + 1; without one the
		// record starts as a copy of the previous record.
		std::optional<uint32_t> m_ClassValue;
		std::optional<uint8_t> m_Delay;
		std::vector<PropertyChange> m_Changes;

		static TempEntityRecord Begin(uint32_t classIndex, std::vector<PropertyChange> changes);
		static TempEntityRecord Continue(std::vector<PropertyChange> changes);
	};

	// Encodes entity messages and baselines for test demos from (class, serial,
	// property index, value) descriptions, with the coding the library decodes.
	class EntityBuilder
	{
	public:
		// The server classes of a data tables command as the pass will see
		// them: the command written and read back, so that its tables are
		// linked and flattened by the library itself.
		static std::vector<std::shared_ptr<ServerClass>> DecodedClasses(const DemoDataTablesCommand& command);

		// The bits of a writer from its start to its end as whole bytes, the
		// last one completed with zero bits (for string table user data).
		static std::vector<uint8_t> Bytes(const BitIOWriter& bits);

		// A property delta over the class's flattened properties, changes in
		// ascending index order; ends with the 0 bit.
		static void WriteDelta(BitIOWriter& writer, const ServerClass& serverClass, const std::vector<PropertyChange>& changes);

		// The bits of a delta on their own: a static baseline's user data.
		static BitIOWriter Delta(const ServerClass& serverClass, const std::vector<PropertyChange>& changes);

		// The records of a packet entities message, in ascending index order.
		static std::shared_ptr<NetPacketEntitiesMessage> PacketEntities(
			const std::vector<std::shared_ptr<ServerClass>>& classes, const std::vector<EntityUpdate>& updates,
			const PacketEntitiesHeader& header = {});

		static std::shared_ptr<NetTempEntitiesMessage> TempEntities(
			const std::vector<std::shared_ptr<ServerClass>>& classes, const std::vector<TempEntityRecord>& records);
	};
}
