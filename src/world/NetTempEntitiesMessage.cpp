#include "world/NetTempEntitiesMessage.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitCursor.h"
#include "bitio/ParseException.h"
#include "datatables/ServerClass.h"
#include "world/TempEntity.h"
#include "world/WorldState.h"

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
			world.ChargeEntityWork(made->PropertyCount(), made->GetClassName());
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

	// Each record is one temp entity, which listeners hear of once its
	// delta is applied. A record with a class begins from the class's
	// defaults; one without starts as a copy of the record before it.
	std::shared_ptr<TempEntity> current;
	size_t classIndex = 0;
	for (unsigned record = 0; record < m_NumEntries; ++record)
	{
		uint8_t delay = 0;
		if (r.ReadBool("TempEnt delay?"))
			delay = r.Read<unsigned char>("TempEnt delay centiseconds", 8);

		if (r.ReadUBits(1, BitIOTypeName<unsigned char>::Name))
		{
			const uint64_t value = r.ReadUBits(classBits);
			if (value == 0 || value > classes.size())
				throw ParseException("Temp entity server class value " + std::to_string(value) +
					" names no server class (" + std::to_string(classes.size()) + " classes, counted from 1)");
			classIndex = value - 1;
			current = TempEntityFor(world, classIndex, fresh);
		}
		else if (!current)
			throw ParseException("Temp entity record " + std::to_string(record) +
				" continues a temp entity, but none has begun");
		else if (fresh)
		{
			// Listeners may keep the record before: this one is a copy.
			const std::shared_ptr<TempEntity> previous = std::move(current);
			current = TempEntityFor(world, classIndex, fresh);
			current->CopyPropertiesFrom(*previous);
		}

		current->m_Delay = delay;
		current->ReadDelta(r, world.m_Tick);
		world.m_Events.NotifyWithoutWorld(&IWorldEventListener::OnTempEntity, current);
	}
}
} // namespace demomend
