/*
 * Reads and writes a snapshot of entity changes and, when applied, plays its records into the
 * world. Fields keeps the records as raw bits; ApplyWorldState first deals with the signon state
 * and the baseline banks, then lets WalkPacketEntities drive a RecordDecoder, whose hooks read
 * from one shared cursor and act on the world's entity slots. An entering entity gets baseline
 * values first and its own delta on top, so the order of steps within a record matters. Bad input
 * ends the walk with an exception, and nothing here undoes the records applied before it.
 */
#include "world/NetPacketEntitiesMessage.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitCursor.h"
#include "bitio/ParseException.h"
#include "console/Console.h"
#include "datatables/ServerClass.h"
#include "stringtables/StringTable.h"
#include "world/Entity.h"
#include "world/PacketEntitiesRecords.h"
#include "world/WorldState.h"

#include <stdexcept>
#include <string>

namespace demomend
{
template<typename Self, typename IO>
void NetPacketEntitiesMessage::Fields(Self& self, IO& io)
{
	io.Bits(nullptr, self.m_MaxEntries, EntriesBits);
	io.Bool(nullptr, self.m_IsDelta);
	if constexpr (IO::Reading)
	{
		// Clears a value left from an earlier read, so that after reading m_DeltaFrom is set
		// exactly when m_IsDelta is.
		self.m_DeltaFrom.reset();
		if (self.m_IsDelta)
		{
			int32_t deltaFrom;
			io.Bits(nullptr, deltaFrom, DeltaFromBits);
			self.m_DeltaFrom = deltaFrom;
		}
	}
	else if (self.m_IsDelta)
		io.Bits(nullptr, self.m_DeltaFrom.value(), DeltaFromBits); // absent: bad_optional_access
	io.Bits(nullptr, self.m_Baseline, 1);
	io.Bits(nullptr, self.m_UpdatedEntries, EntriesBits);

	// The length of the data comes before m_UpdateBaseline, its bits after.
	if constexpr (IO::Reading)
	{
		uint32_t dataBits;
		io.Bits(nullptr, dataBits, DataLengthBits);
		io.Bool(nullptr, self.m_UpdateBaseline);
		self.m_Data = BitPayload::Take(io.Stream(), dataBits);
	}
	else
	{
		const uint64_t dataBits = BitPayload::SizeInBits(self.m_Data);
		// Any bit left after the shift means the length needs more than 20 bits: 1048575 passes,
		// 1048576 throws.
		if (dataBits >> DataLengthBits)
			throw MalformedDemo("svc_PacketEntities: " + std::to_string(dataBits) +
				" bits of entity data do not fit the length field");
		io.Stream().WriteUBits(dataBits, DataLengthBits);
		io.Bool(nullptr, self.m_UpdateBaseline);
		BitPayload::WriteBits(io.Stream(), self.m_Data);
	}
}

DEMOMEND_NET_MESSAGE_FIELDS(NetPacketEntitiesMessage)

std::ostream& NetPacketEntitiesMessage::Describe(std::ostream& os) const
{
	os << "svc_PacketEntities: delta " << static_cast<uint32_t>(m_DeltaFrom.value_or(-1)) << ", max " << m_MaxEntries
	   << ", changed " << m_UpdatedEntries;
	if (m_UpdateBaseline)
		os << " BL update,";
	return os << " bytes " << BitPayload::SizeInBytes(m_Data);
}

namespace
{
	constexpr ConnectionState Spawning = ConnectionState(5);
	constexpr ConnectionState Spawned = ConnectionState(6);

	// Deletion indexes its slot without a check and relies on this: 11 bits name at most slot
	// 2047.
	static_assert((size_t(1) << NetPacketEntitiesMessage::DeletionIndexBits) <= WorldState::MaxEntities,
		"an explicit deletion always names a slot");

	constexpr uint64_t MinCopiedBaselineBits = 128;

	// Gives a new entity (no callbacks yet) the values its class's static
	// baseline decodes to: decoded once for the class and the version of the
	// baseline table, then copied.
	void ApplyStaticBaseline(WorldState& world, uint32_t classIndex, Entity& entity, BitIOReader baseline)
	{
		const std::shared_ptr<StringTable>& table = world.m_StringTables[WorldState::StaticBaselineTableSlot];
		if (world.m_DecodedStaticBaselines.size() <= classIndex)
			world.m_DecodedStaticBaselines.resize(world.m_ServerClasses.size());
		WorldState::DecodedStaticBaseline& decoded = world.m_DecodedStaticBaselines[classIndex];
		// The decoded copy holds only for the same live table at the same version and for a class
		// with the same layout, asked from both sides. A table that is gone locks to null and so
		// does not match the one in the slot.
		const bool current = decoded.m_Entity && decoded.m_Table.lock() == table && decoded.m_Version == table->m_Version &&
			decoded.m_Entity->HasLayoutOf(entity.m_ServerClass) && entity.HasLayoutOf(decoded.m_Entity->m_ServerClass);
		if (!current)
		{
			decoded.m_Entity.reset(); // its memory goes back before the next one takes its own
			auto prototype = std::make_shared<Entity>(
				world.weak_from_this(), entity.m_ServerClass, entity.m_SendTable, entity.m_Index, entity.m_Serial);
			prototype->ReadBaseline(baseline);
			// Stored only once the baseline is decoded: if ReadBaseline throws, the entry emptied
			// by the reset above makes the next call decode again.
			decoded = { table, table->m_Version, std::move(prototype) };
		}
		entity.CopyPropertiesFrom(*decoded.m_Entity);
	}

	// Puts a reused entity back to its defaults before a baseline is applied, so that earlier
	// values the baseline does not mention do not linger.
	void ResetProperties(WorldState& world, Entity& entity)
	{
		world.ChargeEntityWork(entity.PropertyCount(), entity.GetClassName());
		entity.ResetProperties();
	}

	// Applies one enter-PVS record after its class index and serial: the
	// choice of entity and baseline, then the entity's own delta.
	void EnterPVS(WorldState& world, const BitIOReader& data, BitCursor& r, uint32_t index, uint32_t classIndex,
		uint32_t serial, const NetPacketEntitiesMessage& m)
	{
		std::shared_ptr<Entity>& slot = world.m_Entities[index];
		// The serial tells whether the slot still holds the same entity: one with serial 7 that
		// enters again as 7 keeps its object, while serial 8 gets a new one.
		const bool reused = slot && slot->m_Serial == serial;
		std::shared_ptr<Entity> entity;
		if (reused)
			entity = slot;
		else
		{
			const std::shared_ptr<ServerClass>& serverClass = world.m_ServerClasses[classIndex];
			entity = std::make_shared<Entity>(world.weak_from_this(), serverClass,
				serverClass ? serverClass->m_DataTable : nullptr, index, serial);
			world.ChargeEntityWork(entity->PropertyCount(), entity->GetClassName());
			// Baselines kept for the slot's earlier entity do not apply to a new one, which
			// therefore falls through to the static baseline lookup below.
			world.m_InstanceBaselines[0][index].reset();
			world.m_InstanceBaselines[1][index].reset();
		}

		const size_t bank = static_cast<size_t>(m.m_Baseline);
		if (const std::optional<BitIOReader>& instance = world.m_InstanceBaselines[bank][index])
		{
			if (reused)
				ResetProperties(world, *entity);
			BitIOReader baseline = *instance;
			// A baseline costs its bits each time it is decoded, however few
			// bits of the packet name it.
			world.ChargeEntityWork(baseline.RemainingBits(), entity->GetClassName());
			entity->ReadBaseline(baseline);
		}
		else if (std::optional<BitIOReader> baseline = world.FindStaticBaseline(classIndex))
		{
			if (reused)
				ResetProperties(world, *entity);
			// An entry without bits (an empty or unwritten slot, which names
			// class 0) is an empty baseline: the properties keep their
			// defaults.
			if (baseline->RemainingBits() > 0)
			{
				world.ChargeEntityWork(baseline->RemainingBits(), entity->GetClassName());
				// A reused entity may have callbacks to call; a short baseline
				// is decoded faster than a copy is kept.
				if (reused || baseline->RemainingBits() < MinCopiedBaselineBits)
					entity->ReadBaseline(*baseline);
				else
					ApplyStaticBaseline(world, classIndex, *entity, *baseline);
			}
		}
		else
		{
			const std::shared_ptr<ServerClass>& serverClass = world.m_ServerClasses[classIndex];
			cc::Out << "No instance or static baseline found for entity #" << index << " ("
					<< (serverClass ? serverClass->m_ClassName : std::string()) << ")" << std::endl;
		}

		// The two positions bracket the property delta alone, without the class index and serial,
		// so that the span can be read later as a baseline.
		const BitPosition deltaStart = FromBits(r.GetBitPosition());
		entity->ReadDelta(r, world.m_Tick);
		const BitPosition deltaEnd = FromBits(r.GetBitPosition());

		// Must be asked before the slot is overwritten. As the slot is assigned only after
		// ReadDelta, a delta that throws leaves its old entity in place, and the listeners told
		// below already find the new one in the world.
		const bool created = slot != entity;
		slot = entity;

		if (m.m_UpdateBaseline)
		{
			// The delta the entity entered with becomes its baseline in the
			// other bank, for the snapshot that will refer to it.
			world.m_InstanceBaselines[1 - bank][index] = data.SubReader(deltaStart, deltaEnd);
		}

		entity->SetInPVS(true);
		if (created)
			world.m_Events.NotifyWithoutWorld(&IWorldEventListener::OnEntityCreated, entity);
		world.m_Events.NotifyWithoutWorld(&IWorldEventListener::OnEntityEnteredPVS, entity);
	}

	// Reads the records and applies each to the world.
	struct RecordDecoder
	{
		WorldState& m_World;
		const BitIOReader& m_Data;
		BitCursor& m_Reader;
		const NetPacketEntitiesMessage& m_Message;

		uint64_t Increment() { return m_Reader.ReadUBitVar(); }

		bool Flag(PacketEntitiesField field)
		{
			switch (field)
			{
			case PacketEntitiesField::LeaveFlag: return m_Reader.ReadBool("Leave PVS Flag");
			case PacketEntitiesField::DeleteFlag: return m_Reader.ReadBool("'Should delete' Flag");
			case PacketEntitiesField::EnterFlag: return m_Reader.ReadBool("Enter PVS Flag");
			default: return m_Reader.ReadUBits(1, BitIOTypeName<unsigned char>::Name) != 0;
			}
		}

		uint64_t Bits(PacketEntitiesField, uint8_t bits) { return m_Reader.ReadUBits(bits); }

		bool Index(uint64_t index)
		{
			// Checked on the full 64 bits before the walker narrows the index to 32, and before
			// other hooks use it as a subscript without a check of their own.
			if (index >= WorldState::MaxEntities)
				throw ParseException("Entity index " + std::to_string(index) + " is beyond the " +
					std::to_string(WorldState::MaxEntities) + " entity slots");
			return true;
		}

		bool Leave(uint32_t index, bool remove)
		{
			std::shared_ptr<Entity>& slot = m_World.m_Entities[index];
			// Leaving an empty slot is not an error, unlike updating one; both flags are already
			// read, so the walk goes on at the next record.
			if (!slot)
				return true;
			const WorldEvents& events = m_World.m_Events;
			slot->SetInPVS(false);
			events.NotifyWithoutWorld(&IWorldEventListener::OnEntityLeftPVS, slot);
			// The slot is emptied last, so that the callbacks and the deletion event still get the
			// entity.
			if (remove)
			{
				for (const auto& callback : slot->m_DeleteCallbacks)
					callback(slot);
				events.NotifyWithoutWorld(&IWorldEventListener::OnEntityDeleted, slot);
				slot.reset();
			}
			return true;
		}

		bool Class(uint32_t index, uint64_t classIndex)
		{
			// The field can hold more values than there are classes: with 300 classes in 9 bits,
			// 300 to 511 are refused here, before EnterPVS uses the index as a subscript.
			if (classIndex >= m_World.m_ServerClasses.size())
				throw ParseException("Server class index " + std::to_string(classIndex) + " of entity #" +
					std::to_string(index) + " is beyond the " + std::to_string(m_World.m_ServerClasses.size()) +
					" server classes");
			return true;
		}

		bool Enter(uint32_t index, uint64_t classIndex, uint64_t serial)
		{
			EnterPVS(m_World, m_Data, m_Reader, index, static_cast<uint32_t>(classIndex), static_cast<uint32_t>(serial),
				m_Message);
			return true;
		}

		bool Update(uint32_t index)
		{
			const std::shared_ptr<Entity>& slot = m_World.m_Entities[index];
			if (!slot)
				throw ParseException("Delta update for entity #" + std::to_string(index) + ", whose slot is empty");
			// The next record starts where this delta ends. A result of 0 raises no event.
			if (slot->ReadDelta(m_Reader, m_World.m_Tick) > 0)
				m_World.m_Events.NotifyWithoutWorld(&IWorldEventListener::OnEntityUpdated, slot);
			return true;
		}

		// Entities the server dropped without telling: no callbacks, no events.
		void Deletion(uint64_t index) { m_World.m_Entities[index].reset(); }
		void DeletionsEnd() {}
	};
}

void NetPacketEntitiesMessage::ApplyWorldState(WorldState& world)
{
	if (world.m_SignonState && world.m_SignonState->m_State == Spawning)
	{
		// The snapshot that ends spawning must be complete; the state moves to Spawned before any
		// record is read.
		if (m_IsDelta)
			throw ParseException("Received delta packet entities while spawning!");
		world.SetSignonState(SignonState{ Spawned, world.m_SignonState->m_Count });
	}

	if (m_IsDelta && m_DeltaFrom == world.m_Tick)
		throw ParseException("Update self-referencing");

	if (m_UpdateBaseline)
	{
		if (static_cast<uint8_t>(m_Baseline) >= WorldState::BaselineBanks)
			throw ParseException("Unknown baseline index " + std::to_string(unsigned(m_Baseline)));
		std::swap(world.m_InstanceBaselines[0], world.m_InstanceBaselines[1]);
	}

	// Only the copy's position moves, so m_Data can still be applied again or written back.
	BitIOReader data = m_Data;
	data.Seek(BitPosition(), Seek::Start);
	BitCursor r(data);
	RecordDecoder decoder{ world, data, r, *this };
	// The hooks report failure by throwing and otherwise return true, so the result carries
	// nothing to check.
	WalkPacketEntities(decoder, m_UpdatedEntries, m_IsDelta, world.GetServerClassBits());
}
} // namespace demomend
