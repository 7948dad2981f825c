#include "world/NetPacketEntitiesMessage.h"

#include "bitio/BitIOWriter.h"
#include "bitio/ParseException.h"
#include "datatables/ServerClass.h"
#include "world/Entity.h"
#include "world/WorldState.h"

#include <stdexcept>
#include <string>

namespace
{
	// The fields in wire order, followed once by reading and once by writing.
	// The length of m_Data precedes m_UpdateBaseline, its bits follow it.
	template<typename Message, typename Io>
	void Layout(Message& m, Io& io)
	{
		io.Bits(m.m_MaxEntries, NetPacketEntitiesMessage::EntriesBits);
		io.Flag(m.m_IsDelta);
		if (m.m_IsDelta)
			io.Present(m.m_DeltaFrom, NetPacketEntitiesMessage::DeltaFromBits);
		io.Bits(m.m_Baseline, 1);
		io.Bits(m.m_UpdatedEntries, NetPacketEntitiesMessage::EntriesBits);
		io.PayloadLength(m.m_Data, NetPacketEntitiesMessage::DataLengthBits);
		io.Flag(m.m_UpdateBaseline);
		io.PayloadBits(m.m_Data);
	}

	struct FieldReader
	{
		BitIOReader& r;
		uint32_t payloadBits = 0;

		template<typename T>
		void Bits(T& value, uint8_t bits) { r.Read(value, bits); }
		void Flag(bool& value) { value = r.ReadUBits(1, BitIOTypeName<unsigned char>::Name) != 0; }
		void Present(std::optional<int32_t>& value, uint8_t bits)
		{
			int32_t v;
			r.Read(v, bits);
			value = v;
		}
		void PayloadLength(BitIOReader&, uint8_t bits) { r.Read(payloadBits, bits); }
		void PayloadBits(BitIOReader& payload)
		{
			const BitPosition start = r.GetPosition();
			const BitPosition size = FromBits(payloadBits);
			payload = r.SubReader(start, start + size);
			r.Seek(size, Seek::Cur);
		}
	};

	struct FieldWriter
	{
		BitIOWriter& w;

		template<typename T>
		void Bits(const T& value, uint8_t bits) { w.Write(value, bits); }
		void Flag(bool value) { w.WriteUBits(value ? 1 : 0, 1); }
		// An absent value where the layout needs one raises bad_optional_access.
		void Present(const std::optional<int32_t>& value, uint8_t bits) { w.Write(value.value(), bits); }
		void PayloadLength(const BitIOReader& payload, uint8_t bits)
		{
			const uint64_t size = (payload.EndPosition() - payload.StartPosition()).ToBits();
			if (size >> bits)
				throw std::length_error("svc_PacketEntities: " + std::to_string(size) +
					" bits of entity data do not fit the length field");
			w.WriteUBits(size, bits);
		}
		void PayloadBits(const BitIOReader& payload)
		{
			BitIOReader from = payload;
			from.Seek(BitPosition(), Seek::Start);
			w.WriteFrom(from, from.EndPosition() - from.GetPosition());
		}
	};
}

void NetPacketEntitiesMessage::ReadElement(BitIOReader& reader)
{
	FieldReader io{ reader };
	Layout(*this, io);
	if (!m_IsDelta)
		m_DeltaFrom.reset();
}

void NetPacketEntitiesMessage::WriteElement(BitIOWriter& writer) const
{
	FieldWriter io{ writer };
	Layout(*this, io);
}

std::ostream& NetPacketEntitiesMessage::Describe(std::ostream& os) const
{
	const uint64_t bits = (m_Data.EndPosition() - m_Data.StartPosition()).ToBits();
	os << "svc_PacketEntities: delta " << static_cast<uint32_t>(m_DeltaFrom.value_or(-1)) << ", max " << m_MaxEntries
	   << ", changed " << m_UpdatedEntries;
	if (m_UpdateBaseline)
		os << " BL update,";
	return os << " bytes " << (bits + 7) / 8;
}

namespace
{
	constexpr ConnectionState Spawning = ConnectionState(5);
	constexpr ConnectionState Spawned = ConnectionState(6);

	static_assert((size_t(1) << NetPacketEntitiesMessage::DeletionIndexBits) <= WorldState::MaxEntities,
		"an explicit deletion always names a slot");

	// Decodes one enter-PVS record after its flags: class index, serial, the
	// choice of entity and baseline, then the entity's own delta.
	void EnterPVS(WorldState& world, BitIOReader& r, uint32_t index, const NetPacketEntitiesMessage& m,
		uint8_t classBits)
	{
		const uint32_t classIndex = static_cast<uint32_t>(r.ReadUBits(classBits));
		if (classIndex >= world.m_ServerClasses.size())
			throw ParseException("Server class index " + std::to_string(classIndex) + " of entity #" +
				std::to_string(index) + " is beyond the " + std::to_string(world.m_ServerClasses.size()) +
				" server classes");
		const uint32_t serial = static_cast<uint32_t>(r.ReadUBits(NetPacketEntitiesMessage::SerialBits));

		std::shared_ptr<Entity>& slot = world.m_Entities[index];
		const bool reused = slot && slot->m_Serial == serial;
		std::shared_ptr<Entity> entity;
		if (reused)
			entity = slot;
		else
		{
			const std::shared_ptr<ServerClass>& serverClass = world.m_ServerClasses[classIndex];
			entity = std::make_shared<Entity>(world.weak_from_this(), serverClass,
				serverClass ? serverClass->m_DataTable : nullptr, index, serial);
			world.m_InstanceBaselines[0][index].reset();
			world.m_InstanceBaselines[1][index].reset();
		}

		const size_t bank = static_cast<size_t>(m.m_Baseline);
		if (const std::optional<BitIOReader>& instance = world.m_InstanceBaselines[bank][index])
		{
			if (reused)
				entity->ResetProperties();
			BitIOReader baseline = *instance;
			entity->ReadDelta(baseline, 0);
		}
		else if (std::optional<BitIOReader> baseline = world.FindStaticBaseline(classIndex))
		{
			if (reused)
				entity->ResetProperties();
			entity->ReadDelta(*baseline, 0);
		}
		else
		{
			const std::shared_ptr<ServerClass>& serverClass = world.m_ServerClasses[classIndex];
			cc::Out << "No instance or static baseline found for entity #" << index << " ("
					<< (serverClass ? serverClass->m_ClassName : std::string()) << ")" << std::endl;
		}

		const BitPosition deltaStart = r.GetPosition();
		entity->ReadDelta(r, world.m_Tick);
		const BitPosition deltaEnd = r.GetPosition();

		const bool created = slot != entity;
		slot = entity;

		if (m.m_UpdateBaseline)
		{
			// The delta the entity entered with becomes its baseline in the
			// other bank, for the snapshot that will refer to it.
			world.m_InstanceBaselines[1 - bank][index] = r.SubReader(deltaStart, deltaEnd);
		}

		entity->SetInPVS(true);
		if (created)
			world.m_Events.NotifyDirect(&IWorldEventListener::OnEntityCreated, entity);
		world.m_Events.NotifyDirect(&IWorldEventListener::OnEntityEnteredPVS, entity);
	}
}

void NetPacketEntitiesMessage::ApplyWorldState(WorldState& world)
{
	if (world.m_SignonState && world.m_SignonState->m_State == Spawning)
	{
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

	BitIOReader r = m_Data;
	r.Seek(BitPosition(), Seek::Start);
	const uint8_t classBits = world.GetServerClassBits();
	const WorldEvents& events = world.m_Events;

	// The index before the first record is -1: each increment adds one more.
	uint64_t next = 0;
	for (uint32_t record = 0; record < m_UpdatedEntries; ++record)
	{
		const uint64_t index = next + r.ReadUBitVar();
		if (index >= WorldState::MaxEntities)
			throw ParseException("Entity index " + std::to_string(index) + " is beyond the " +
				std::to_string(WorldState::MaxEntities) + " entity slots");
		next = index + 1;
		std::shared_ptr<Entity>& slot = world.m_Entities[index];

		if (r.ReadBool("Leave PVS Flag"))
		{
			const bool shouldDelete = r.ReadBool("'Should delete' Flag");
			if (!slot)
				continue;
			slot->SetInPVS(false);
			events.NotifyDirect(&IWorldEventListener::OnEntityLeftPVS, slot);
			if (shouldDelete)
			{
				for (const auto& callback : slot->m_DeleteCallbacks)
					callback(slot);
				events.NotifyDirect(&IWorldEventListener::OnEntityDeleted, slot);
				slot.reset();
			}
		}
		else if (r.ReadBool("Enter PVS Flag"))
		{
			EnterPVS(world, r, static_cast<uint32_t>(index), *this, classBits);
		}
		else
		{
			if (!slot)
				throw ParseException("Delta update for entity #" + std::to_string(index) +
					", whose slot is empty");
			if (slot->ReadDelta(r, world.m_Tick) > 0)
				events.NotifyDirect(&IWorldEventListener::OnEntityUpdated, slot);
		}
	}

	if (m_IsDelta)
	{
		// Entities the server dropped without telling: no callbacks, no events.
		while (r.ReadUBits(1, BitIOTypeName<unsigned char>::Name))
			world.m_Entities[r.ReadUBits(DeletionIndexBits)].reset();
	}
}
