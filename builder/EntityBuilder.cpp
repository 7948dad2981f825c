/*
 * Builds packet entities and temp entities messages from lists of records, coding property values
 * by each server class's flat property list. PacketEntities lets WalkPacketEntities drive a local
 * record writer, while TempEntities lays out its records in its own loop. Both code their changes
 * with WriteDelta and hand the finished bits over as a rewound reader. The size of the class list
 * sets the width of the class fields, so a message has to be read with as many classes as it was
 * built with.
 */
#include "EntityBuilder.h"

#include "datatables/PropertyEncoder.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "demo/DemoDataTablesCommand.h"
#include "world/NetPacketEntitiesMessage.h"
#include "world/NetTempEntitiesMessage.h"
#include "world/PacketEntitiesRecords.h"

#include <bit>
#include <stdexcept>
#include <string>

using namespace demomend;

namespace demobuilder
{

	namespace
	{
		// Gives the written bits as a reader placed at bit 0, wherever the writer stood.
		BitIOReader AsPayload(const BitIOWriter& bits)
		{
			BitIOReader payload = bits;
			payload.Seek(BitPosition(), Seek::Start);
			return payload;
		}

		// A delta coded for the class at `index`; without changes no class is
		// needed (so that records can name classes that do not exist).
		void WriteDeltaOf(BitIOWriter& w, const std::vector<std::shared_ptr<ServerClass>>& classes, uint32_t index,
			const std::vector<PropertyChange>& changes)
		{
			if (changes.empty())
			{
				w.WriteUBits(0, 1);
				return;
			}
			// Once there are values to code, the class must exist, since its definitions say how
			// each one is written.
			if (index >= classes.size() || !classes[index])
				throw std::invalid_argument("no server class " + std::to_string(index));
			EntityBuilder::WriteDelta(w, *classes[index], changes);
		}
	}

	EntityUpdate EntityUpdate::Enter(uint32_t index, uint32_t classIndex, uint32_t serial, std::vector<PropertyChange> changes)
	{
		return { Kind::Enter, index, classIndex, serial, std::move(changes) };
	}

	EntityUpdate EntityUpdate::Delta(uint32_t index, uint32_t classIndex, std::vector<PropertyChange> changes)
	{
		// The class index picks the definitions that code the changes, so it must be the class the
		// entity already has.
		return { Kind::Delta, index, classIndex, 0, std::move(changes) };
	}

	EntityUpdate EntityUpdate::Leave(uint32_t index)
	{
		return { Kind::Leave, index, 0, 0, {} };
	}

	EntityUpdate EntityUpdate::Delete(uint32_t index)
	{
		return { Kind::Delete, index, 0, 0, {} };
	}

	TempEntityRecord TempEntityRecord::Begin(uint32_t classIndex, std::vector<PropertyChange> changes)
	{
		// Stored one higher than the index, so that 0 names no class: class 0 becomes 1, and
		// TempEntities subtracts the 1 again.
		return { classIndex + 1, std::nullopt, std::move(changes) };
	}

	TempEntityRecord TempEntityRecord::Continue(std::vector<PropertyChange> changes)
	{
		// Without a class value the record goes on with the class of the record before it.
		return { std::nullopt, std::nullopt, std::move(changes) };
	}

	std::vector<std::shared_ptr<ServerClass>> EntityBuilder::DecodedClasses(const DemoDataTablesCommand& command)
	{
		// Writes the command and reads it back, to get the classes as reading makes them. Those
		// from DataTablesBuilder::Build have no linked references, and nothing there fills the
		// m_FlatProperties that WriteDelta looks properties up in.
		BitIOWriter w;
		command.WriteElement(w);
		BitIOReader r = AsPayload(w);
		DemoDataTablesCommand decoded;
		decoded.ReadElement(r);
		return decoded.m_ServerClasses;
	}

	std::vector<uint8_t> EntityBuilder::Bytes(const BitIOWriter& bits)
	{
		BitIOReader r = AsPayload(bits);
		std::vector<uint8_t> bytes;
		// Takes whole bytes first, then the 1 to 7 bits left over as the low bits of a last byte:
		// 19 bits give two full bytes and one holding 3 bits.
		while (r.RemainingBits() >= 8)
			bytes.push_back(static_cast<uint8_t>(r.ReadUBits(8)));
		if (const uint64_t rest = r.RemainingBits())
			bytes.push_back(static_cast<uint8_t>(r.ReadUBits(static_cast<uint8_t>(rest))));
		return bytes;
	}

	void EntityBuilder::WriteDelta(BitIOWriter& w, const ServerClass& serverClass, const std::vector<PropertyChange>& changes)
	{
		static const std::vector<std::shared_ptr<SendPropDefinition>> none;
		const auto& flat = serverClass.m_DataTable ? serverClass.m_DataTable->m_FlatProperties : none;
		// UINT32_MAX stands for "no property yet". Unsigned wrap-around makes the first gap below
		// equal to the index itself, so indices 2, 3 and 7 are written as 2, 0 and 3.
		uint32_t last = UINT32_MAX;
		for (const PropertyChange& change : changes)
		{
			// Equal indices are refused too, as the gap to the same index would wrap around to a
			// huge number.
			if (last != UINT32_MAX && change.m_Index <= last)
				throw std::invalid_argument("property changes must be in ascending index order");
			w.WriteUBits(1, 1);
			demomend::PropertyEncoder::WriteUBitVar(w, change.m_Index - last - 1);
			last = change.m_Index;
			// An index beyond the flat list is still written, but no value follows it, as there is
			// no definition to code one with.
			if (change.m_Index < flat.size())
				EncodeValue(w, *flat[change.m_Index], change.m_Value);
		}
		// A 0 bit ends the list, so an empty list of changes is this one bit, as in WriteDeltaOf.
		w.WriteUBits(0, 1);
	}

	BitIOWriter EntityBuilder::Delta(const ServerClass& serverClass, const std::vector<PropertyChange>& changes)
	{
		BitIOWriter w;
		WriteDelta(w, serverClass, changes);
		return w;
	}

	std::shared_ptr<NetPacketEntitiesMessage> EntityBuilder::PacketEntities(
		const std::vector<std::shared_ptr<ServerClass>>& classes, const std::vector<EntityUpdate>& updates,
		const PacketEntitiesHeader& header)
	{
		// Writes the records through the decoder's grammar, each field's value
		// taken from the update it belongs to.
		struct RecordWriter
		{
			const std::vector<std::shared_ptr<ServerClass>>& m_Classes;
			const std::vector<EntityUpdate>& m_Updates;
			const std::vector<uint32_t>& m_Deletions;
			BitIOWriter m_Writer;
			size_t m_Record = 0;
			size_t m_Deletion = 0;
			// Starting at -1 makes the first increment equal to the first index, even for entity
			// 0.
			int64_t m_Previous = -1;

			const EntityUpdate& Current() const { return m_Updates[m_Record]; }

			uint64_t Increment()
			{
				// Writes the distance to the previous entity less one: entities 5 and 9 give 5 and
				// then 3. Repeated or descending indices throw.
				const EntityUpdate& u = Current();
				if (int64_t(u.m_Index) <= m_Previous)
					throw std::invalid_argument("entity updates must be in ascending index order");
				const auto increment = static_cast<uint32_t>(u.m_Index - m_Previous - 1);
				m_Previous = u.m_Index;
				demomend::PropertyEncoder::WriteUBitVar(m_Writer, increment);
				return increment;
			}

			bool Flag(PacketEntitiesField field)
			{
				bool value = false;
				switch (field)
				{
				case PacketEntitiesField::LeaveFlag:
					// A delete counts as a leave as well; DeleteFlag then tells the two apart.
					value = Current().m_Kind == EntityUpdate::Kind::Leave || Current().m_Kind == EntityUpdate::Kind::Delete;
					break;
				case PacketEntitiesField::DeleteFlag: value = Current().m_Kind == EntityUpdate::Kind::Delete; break;
				case PacketEntitiesField::EnterFlag: value = Current().m_Kind == EntityUpdate::Kind::Enter; break;
				// Any other field is taken as the question whether another explicit deletion
				// follows. Two deletions answer 1, 1 and 0, with Bits moving m_Deletion on after
				// each 1.
				default: value = m_Deletion < m_Deletions.size(); break;
				}
				m_Writer.WriteUBits(value ? 1 : 0, 1);
				return value;
			}

			uint64_t Bits(PacketEntitiesField field, uint8_t bits)
			{
				// A field other than the class index and the serial takes the next deletion and
				// uses it up, so it may be asked for only after a flag of 1.
				const uint64_t value = field == PacketEntitiesField::ClassIndex ? Current().m_ClassIndex
					: field == PacketEntitiesField::Serial                     ? Current().m_Serial
																			   : m_Deletions[m_Deletion++];
				m_Writer.WriteUBits(value, bits);
				return value;
			}

			// Hooks for the walker. Those with a result return true, and bad input leaves through
			// an exception instead. Leave, Enter and Update end up in Next, the rest have nothing
			// to write.
			bool Index(uint64_t) { return true; }
			bool Leave(uint32_t, bool) { return Next(); }
			bool Class(uint32_t, uint64_t) { return true; }
			bool Enter(uint32_t, uint64_t, uint64_t) { return Delta(); }
			bool Update(uint32_t) { return Delta(); }
			void Deletion(uint64_t) {}
			void DeletionsEnd() {}

			bool Delta()
			{
				// The changes must be written before Next, which makes Current() refer to the
				// following update.
				WriteDeltaOf(m_Writer, m_Classes, Current().m_ClassIndex, Current().m_Changes);
				return Next();
			}
			bool Next()
			{
				++m_Record;
				return true;
			}
		};
		RecordWriter records{ classes, updates, header.m_Deletions, BitIOWriter() };
		// bit_width gives the bits needed to hold the class count itself: 5 classes take 3 bits, 8
		// take 4.
		WalkPacketEntities(records, static_cast<uint32_t>(updates.size()), header.m_DeltaFrom.has_value(),
			static_cast<uint8_t>(std::bit_width(classes.size())));
		BitIOWriter& w = records.m_Writer;

		auto m = std::make_shared<NetPacketEntitiesMessage>();
		m->m_MaxEntries = header.m_MaxEntries;
		// Counts the updates alone; the explicit deletions are not included.
		m->m_UpdatedEntries = static_cast<uint32_t>(updates.size());
		m->m_IsDelta = header.m_DeltaFrom.has_value();
		m->m_DeltaFrom = header.m_DeltaFrom;
		m->m_Baseline = header.m_Baseline;
		m->m_UpdateBaseline = header.m_UpdateBaseline;
		m->m_Data = AsPayload(w);
		return m;
	}

	std::shared_ptr<NetTempEntitiesMessage> EntityBuilder::TempEntities(
		const std::vector<std::shared_ptr<ServerClass>>& classes, const std::vector<TempEntityRecord>& records)
	{
		// m_NumEntries is a single byte, in which 256 records would turn into 0.
		if (records.size() > 255)
			throw std::invalid_argument("a temp entities message holds at most 255 records");
		const unsigned classBits = static_cast<unsigned>(std::bit_width(classes.size()));
		BitIOWriter w;
		// Lives across the loop, so that records without a class value reuse the last one named.
		const ServerClass* current = nullptr;
		for (const TempEntityRecord& record : records)
		{
			w.WriteUBits(record.m_Delay ? 1 : 0, 1);
			if (record.m_Delay)
				w.WriteUBits(*record.m_Delay, 8);
			w.WriteUBits(record.m_ClassValue ? 1 : 0, 1);
			if (record.m_ClassValue)
			{
				w.WriteUBits(*record.m_ClassValue, classBits);
				const uint32_t value = *record.m_ClassValue;
				// A value of 0 or above the class count selects no class; such a record, and those
				// continuing it, can only carry an empty delta.
				current = value >= 1 && value <= classes.size() ? classes[value - 1].get() : nullptr;
			}
			if (current)
				WriteDelta(w, *current, record.m_Changes);
			else
			{
				// No class to code values with: only an empty delta can follow.
				if (!record.m_Changes.empty())
					throw std::invalid_argument("property changes need a server class");
				w.WriteUBits(0, 1);
			}
		}

		auto m = std::make_shared<NetTempEntitiesMessage>();
		m->m_NumEntries = static_cast<uint8_t>(records.size());
		m->m_Data = AsPayload(w);
		return m;
	}
}
