#include "world/NetTempEntitiesMessage.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitCursor.h"
#include "bitio/ParseException.h"
#include "datatables/ServerClass.h"
#include "world/TempEntity.h"
#include "world/WorldState.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace demomend
{
template<typename Self, typename IO>
void NetTempEntitiesMessage::Fields(Self& self, IO& io)
{
	io.Bits(nullptr, self.m_NumEntries, 8);
	// The length of the data in bits is a variable-length integer.
	if constexpr (IO::Reading)
	{
		const uint32_t dataBits = io.Stream().ReadVarInt32();
		self.m_Data = BitPayload::Take(io.Stream(), dataBits);
	}
	else
	{
		const uint64_t dataBits = BitPayload::SizeInBits(self.m_Data);
		if (dataBits > UINT32_MAX)
			throw MalformedDemo("svc_TempEntities: " + std::to_string(dataBits) +
				" bits of entity data do not fit the length field");
		io.Stream().WriteVarInt32(static_cast<uint32_t>(dataBits));
		BitPayload::WriteBits(io.Stream(), self.m_Data);
	}
}

DEMOMEND_NET_MESSAGE_FIELDS(NetTempEntitiesMessage)

std::ostream& NetTempEntitiesMessage::Describe(std::ostream& os) const
{
	return os << "svc_TempEntities: number " << unsigned(m_NumEntries) << ", bytes " << BitPayload::SizeInBytes(m_Data);
}

namespace
{
	// Whether a listener wants temp entities of its own (a new one for each).
	bool ListenersWantTempEntities(const WorldState& world)
	{
		for (const IWorldEventListener* listener : world.m_Events.m_Listeners)
		{
			if (listener->WantsTempEntities())
				return true;
		}
		return false;
	}

	// A temp entity of the class with the given index for the next run of
	// records: a new one, or while no listener wants one the one kept for
	// the class, whose values the run then overwrites.
	std::shared_ptr<TempEntity> TempEntityFor(WorldState& world, size_t classIndex, bool fresh)
	{
		const std::shared_ptr<ServerClass>& serverClass = world.m_ServerClasses[classIndex];
		const auto make = [&] {
			auto made = std::make_shared<TempEntity>(world.weak_from_this(), serverClass,
				serverClass ? serverClass->m_DataTable : nullptr);
			world.ChargeEntityWork(made->m_PropertyValues.size(), made->GetClassName());
			return made;
		};
		if (fresh)
			return make();

		std::vector<std::shared_ptr<TempEntity>>& idle = world.m_IdleTempEntities;
		if (classIndex < idle.size() && idle[classIndex] && idle[classIndex]->HasLayoutOf(serverClass))
			return idle[classIndex];
		if (classIndex < idle.size())
			idle[classIndex].reset(); // its share goes back before the new one is charged
		std::shared_ptr<TempEntity> made = make();
		// Making it may have emptied the list to free the budget.
		if (idle.size() < world.m_ServerClasses.size())
			idle.resize(world.m_ServerClasses.size());
		idle[classIndex] = made;
		return made;
	}
}

void NetTempEntitiesMessage::ApplyWorldState(WorldState& world)
{
	BitIOReader data = m_Data;
	data.Seek(BitPosition(), Seek::Start);
	BitCursor r(data);
	const uint8_t classBits = world.GetServerClassBits();
	const auto& classes = world.m_ServerClasses;
	const bool fresh = m_NumEntries > 0 && ListenersWantTempEntities(world);

	// A record with a class begins a new temp entity; the records after it
	// without one add their deltas to it. Listeners hear of each temp entity
	// once its run of records is complete.
	std::shared_ptr<TempEntity> current;
	for (unsigned record = 0; record < m_NumEntries; ++record)
	{
		std::optional<uint8_t> delay;
		if (r.ReadBool("TempEnt delay?"))
			delay = r.Read<unsigned char>("TempEnt delay centiseconds", 8);

		if (r.ReadUBits(1, BitIOTypeName<unsigned char>::Name))
		{
			const uint64_t value = r.ReadUBits(classBits);
			if (value == 0 || value > classes.size())
				throw ParseException("Temp entity server class value " + std::to_string(value) +
					" names no server class (" + std::to_string(classes.size()) + " classes, counted from 1)");
			if (current)
				world.m_Events.NotifyWithoutWorld(&IWorldEventListener::OnTempEntity, current);
			current = TempEntityFor(world, value - 1, fresh);
			current->m_Delay = 0;
		}
		else if (!current)
			throw ParseException("Temp entity record " + std::to_string(record) +
				" continues a temp entity, but none has begun");

		if (delay)
			current->m_Delay = *delay;
		current->ReadDelta(r, world.m_Tick);
	}
	if (current)
		world.m_Events.NotifyWithoutWorld(&IWorldEventListener::OnTempEntity, current);
}
} // namespace demomend
