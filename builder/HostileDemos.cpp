/*
 * Builds whole demo files in memory whose small encoded size stands for a great deal of decoded
 * data or work, plus a few demos with one unusual detail. Each shape function takes a repeat
 * count, encodes its messages or tables bit by bit, pads them to whole bytes and wraps them in a
 * DemoBuilder as header, commands and stop. HostileShapes pairs these functions with names and
 * counts, so a caller picks a row and calls its function. Entity shapes first read their own data
 * tables back through EntityBuilder, because values are coded by the decoded classes. Nothing is
 * kept between calls but that constant list.
 */
#include "HostileDemos.h"

#include "DataTablesBuilder.h"
#include "DemoBuilder.h"
#include "EntityBuilder.h"
#include "PacketBuilder.h"
#include "StringTableBuilder.h"

#include "demo/DemoCommandType.h"
#include "net/NetMessageType.h"
#include "net/NetServerInfoMessage.h"
#include "net/NetSignonStateMessage.h"
#include "net/NetTickMessage.h"
#include "datatables/PropertyEncoder.h"
#include "datatables/ServerClass.h"
#include "demo/DemoDataTablesCommand.h"
#include "SampleDemos.h"
#include "world/GameEventDataType.h"
#include "world/NetPacketEntitiesMessage.h"
#include "stringtables/NetCreateStringTableMessage.h"

#include <snappy.h>

#include <algorithm>
#include <stdexcept>
#include <string>

using namespace demomend;

namespace demobuilder
{
	namespace
	{
		// The largest value a 16-bit entry count can hold, which is how SnapshotTables writes it.
		constexpr uint32_t MaxEntries = 65535;

		// The bits a writer holds, as bytes.
		std::vector<std::byte> BytesOf(const BitIOWriter& writer)
		{
			// Reads the writer's bits back eight at a time. The size is rounded up before any bit
			// is consumed, and the last read takes only what is left: 11 bits give two bytes, from
			// reads of 8 and 3 bits, and the upper five bits of the second byte are zero.
			BitIOReader bits = StringTableBuilder::Contents(writer);
			std::vector<std::byte> bytes((bits.RemainingBits() + 7) / 8);
			for (std::byte& b : bytes)
				b = static_cast<std::byte>(bits.ReadUBits(std::min<uint64_t>(8, bits.RemainingBits())));
			return bytes;
		}

		// Appends a dem_packet whose message block is `block`: an empty
		// packet ends with its 32-bit length 0, which the block's length
		// replaces.
		void AppendPacket(DemoBuilder& demo, DemoCommandType type, uint32_t tick, const BitIOWriter& block)
		{
			// This builder gets no Header() call, so its bytes are the packet command alone and
			// can be spliced into the demo.
			DemoBuilder empty;
			empty.Command(*PacketBuilder::MakeCommand(type, tick, {}));
			std::vector<std::byte> prefix = empty.Bytes();
			// Drops the four bytes of the zero length; whatever precedes them (type, tick and the
			// other packet fields) is kept as PacketBuilder wrote it.
			prefix.resize(prefix.size() - 4);
			demo.Raw(prefix);
			const std::vector<std::byte> bytes = BytesOf(block);
			// The length counts whole bytes, so it includes the padding that BytesOf adds to the
			// last one.
			demo.RawBits(bytes.size(), 32);
			demo.Raw(bytes);
		}

		// An entry block of `entries` entries of 3 bits: the next index, no
		// string, no user data.
		BitIOWriter EmptyEntries(uint32_t entries)
		{
			// The value 1 in three bits sets the first flag and clears the other two. For
			// MaxEntries entries that is 65,535 * 3 = 196,605 bits, or 24,576 bytes once padded.
			BitIOWriter block;
			for (uint32_t i = 0; i < entries; ++i)
				block.WriteUBits(1, 3);
			return block;
		}

		// The compressed data field of a create message around a block.
		BitIOWriter Compressed(const BitIOWriter& block)
		{
			// Snappy works on bytes, so the block is padded first. Eight entries of EmptyEntries
			// fill exactly three bytes, so the input is a three-byte pattern repeated, which
			// compresses to a small fraction of its size.
			const std::vector<std::byte> raw = BytesOf(block);
			std::string packed;
			snappy::Compress(reinterpret_cast<const char*>(raw.data()), raw.size(), &packed);
			BitIOWriter data;
			data.WriteUBits(raw.size(), 32);
			// The packed size also covers the four-byte "SNAP" tag written next, hence the + 4;
			// the raw size before it does not.
			data.WriteUBits(packed.size() + 4, 32);
			data.WriteBytes("SNAP", 4);
			data.WriteBytes(packed.data(), packed.size());
			return data;
		}

		// Encodes one create message body and repeats it `count` times in a single signon packet,
		// so every copy declares the same table name and the same 65,535 entries. With 400 copies
		// that makes 26,214,000 entries to decode.
		std::vector<std::byte> CreateStringTables(uint32_t count, bool compressed)
		{
			const BitIOWriter entries = EmptyEntries(MaxEntries);
			const BitIOWriter data = compressed ? Compressed(entries) : BitIOWriter(entries);
			const BitIOWriter body = StringTableBuilder::CreateMessageBody("t", MaxEntries, MaxEntries, data, compressed);
			BitIOReader bodyBits = StringTableBuilder::Contents(body);
			BitIOWriter block;
			for (uint32_t i = 0; i < count; ++i)
			{
				block.Write(NetMessageType::SVC_CREATESTRINGTABLE, 6);
				// Each copy leaves the reader at the end of the body; without the rewind the
				// second copy would have nothing left to read.
				bodyBits.Seek(BitPosition(), Seek::Start);
				block.WriteFrom(bodyBits, body.Size());
			}
			DemoBuilder demo;
			demo.Header();
			AppendPacket(demo, DemoCommandType::dem_signon, 1, block);
			demo.Stop();
			return demo.Bytes();
		}

		// These two fix the flag so that each has the one-count signature that the list in
		// HostileShapes stores.
		std::vector<std::byte> CompressedStringTables(uint32_t count) { return CreateStringTables(count, true); }
		std::vector<std::byte> PlainStringTables(uint32_t count) { return CreateStringTables(count, false); }

		// Unlike CreateStringTables, each table has a name of its own ("t0", "t1", ...) and a
		// packet of its own, at tick t, so the tables add up instead of repeating one name.
		std::vector<std::byte> ManyStringTables(uint32_t count)
		{
			const BitIOWriter entries = EmptyEntries(MaxEntries);
			DemoBuilder demo;
			demo.Header();
			for (uint32_t t = 0; t < count; ++t)
			{
				// The name is part of the body, so the body has to be encoded anew for each table;
				// only the entry block is shared.
				const BitIOWriter body = StringTableBuilder::CreateMessageBody(
					std::string("t").append(std::to_string(t)), MaxEntries, MaxEntries, Compressed(entries), true);
				BitIOReader bodyBits = StringTableBuilder::Contents(body);
				BitIOWriter block;
				block.Write(NetMessageType::SVC_CREATESTRINGTABLE, 6);
				block.WriteFrom(bodyBits, body.Size());
				AppendPacket(demo, DemoCommandType::dem_signon, t, block);
			}
			demo.Stop();
			return demo.Bytes();
		}

		// One string table snapshot of `count` full tables followed by an empty
		// "instancebaseline". An entry costs 9 bits, so a full table takes 65,535 * 9 = 589,815
		// bits, about 74 KB.
		std::vector<std::byte> SnapshotTables(uint32_t count)
		{
			BitIOWriter body;
			// The table count has eight bits and includes the extra baseline table, so `count` may
			// be at most 254.
			body.WriteUBits(count + 1, 8);
			for (uint32_t t = 0; t <= count; ++t)
			{
				body.WriteString(t == count ? std::string("instancebaseline") : std::string("t").append(std::to_string(t)));
				const uint32_t entries = t == count ? 0 : MaxEntries;
				body.WriteUBits(entries, 16);
				for (uint32_t i = 0; i < entries; ++i)
					body.WriteUBits(0, 9); // an empty string, no user data
				body.WriteUBits(0, 1);     // no client-side entries
			}
			const std::vector<std::byte> bytes = BytesOf(body);
			DemoBuilder demo;
			demo.Header().TypeByte(static_cast<uint8_t>(DemoCommandType::dem_stringtables));
			// The command is written by hand: after the type byte come a 32-bit tick, the 32-bit
			// byte length and the data itself.
			demo.RawBits(1, 32).RawBits(bytes.size(), 32).Raw(bytes);
			demo.Stop();
			return demo.Bytes();
		}

		// Wraps already encoded send tables in a data tables command. The caller must have put a 1
		// bit before each table; the 0 bit added here ends that sequence, and a reader would take
		// a missing one for the start of another table.
		std::vector<std::byte> DataTables(const BitIOWriter& tables)
		{
			BitIOWriter block;
			BitIOReader bits = StringTableBuilder::Contents(tables);
			block.WriteFrom(bits, tables.Size());
			block.WriteUBits(0, 1);  // no more send tables
			block.WriteUBits(0, 16); // no server classes
			const std::vector<std::byte> bytes = BytesOf(block);
			DemoBuilder demo;
			demo.Header().TypeByte(static_cast<uint8_t>(DemoCommandType::dem_datatables));
			demo.RawBits(0, 32).RawBits(bytes.size(), 32).Raw(bytes);
			demo.Stop();
			return demo.Bytes();
		}

		// Repeats the smallest table definition: with a property count of zero, nothing follows
		// the count and the next table's flag comes at once.
		std::vector<std::byte> EmptySendTables(uint32_t count)
		{
			BitIOWriter tables;
			for (uint32_t i = 0; i < count; ++i)
			{
				tables.WriteUBits(1, 1);  // another send table
				tables.WriteUBits(0, 1);  // _unknown0
				tables.WriteString("");   // its name
				tables.WriteUBits(0, 10); // no properties
			}
			return DataTables(tables);
		}

		// Each table declares 511 arrays of up to 1,023 one-bit integers, that is 511 * 1,023 =
		// 522,753 elements, though only the definitions are written. With 400 tables that is about
		// 209 million declared elements.
		std::vector<std::byte> ArraySendTables(uint32_t count)
		{
			BitIOWriter tables;
			for (uint32_t t = 0; t < count; ++t)
			{
				SendTableBuilder table(std::string("a").append(std::to_string(t)));
				for (int i = 0; i < 511; ++i)
					table.Array("v", 1023, MakeProp(SendPropType::Int, "e", SendPropFlags::None, 1));
				table.Int("last", 1);
				tables.WriteUBits(1, 1);
				table.Build()->WriteElement(tables);
			}
			return DataTables(tables);
		}

		// A single event declaration with `count` keys, all under the same name. The list carries
		// no key count: a reader goes on until it meets a key type of 0, so every key needs a
		// nonzero type.
		std::vector<std::byte> EventKeys(uint32_t count)
		{
			BitIOWriter block;
			block.Write(NetMessageType::SVC_GAMEEVENTLIST, 6);
			block.WriteUBits(1, 9);  // one declaration
			block.WriteUBits(0, 20); // its bit count, not checked
			block.WriteUBits(0, 9);  // its id
			block.WriteString("e");
			for (uint32_t i = 0; i < count; ++i)
			{
				block.WriteUBits(1, 3); // a string key
				block.WriteString("");
			}
			block.WriteUBits(0, 3); // the end of the keys
			DemoBuilder demo;
			demo.Header();
			AppendPacket(demo, DemoCommandType::dem_signon, 1, block);
			demo.Stop();
			return demo.Bytes();
		}

		// Fills one packet with the shortest messages. A pause takes 6 bits of type and 1 of
		// value, a noop just its 6-bit type: 4,500,000 pauses are 31,500,000 bits, about 3.9 MB,
		// and 5,300,000 noops come to nearly the same.
		std::vector<std::byte> MessageFlood(uint32_t count, bool pause)
		{
			BitIOWriter block;
			for (uint32_t i = 0; i < count; ++i)
			{
				if (pause)
				{
					block.Write(NetMessageType::SVC_SETPAUSE, 6);
					block.WriteUBits(1, 1);
				}
				else
					block.WriteUBits(0, 6);
			}
			DemoBuilder demo;
			demo.Header();
			AppendPacket(demo, DemoCommandType::dem_packet, 1, block);
			demo.Stop();
			return demo.Bytes();
		}

		std::vector<std::byte> SetPause(uint32_t count) { return MessageFlood(count, true); }
		std::vector<std::byte> Noops(uint32_t count) { return MessageFlood(count, false); }

		// Creates a full "userinfo" table in the signon packet, then puts `count` one-entry
		// updates of it into a single later packet. The update addresses table 0, as this is the
		// only table the demo creates.
		std::vector<std::byte> UserUpdates(uint32_t count)
		{
			const BitIOWriter body = StringTableBuilder::CreateMessageBody(
				"userinfo", MaxEntries, MaxEntries, EmptyEntries(MaxEntries), false);
			BitIOWriter signon;
			signon.Write(NetMessageType::SVC_CREATESTRINGTABLE, 6);
			BitIOReader bodyBits = StringTableBuilder::Contents(body);
			signon.WriteFrom(bodyBits, body.Size());

			NetMessageList updates;
			// The index wraps at MaxEntries so that it stays inside the table: update 65,534
			// touches the last entry and update 65,535 entry 0 again.
			for (uint32_t i = 0; i < count; ++i)
				updates.push_back(
					StringTableBuilder::UpdateMessage(0, MaxEntries, { { "", {}, static_cast<int32_t>(i % MaxEntries) } }));
			DemoBuilder demo;
			demo.Header();
			AppendPacket(demo, DemoCommandType::dem_signon, 1, signon);
			PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 2, updates);
			demo.Stop();
			return demo.Bytes();
		}

		// Entities whose values come entirely from a large static baseline. The baseline is sent
		// once, in the snapshot, and each entering entity refers to it through its class at the
		// cost of a few bits.
		std::vector<std::byte> BaselineEntries(uint32_t packets)
		{
			DataTablesBuilder tables;
			tables.Table(SendTableBuilder("T").Array("names", 127, MakeProp(SendPropType::String, "n")));
			tables.Class(0, "CNames", "T");
			const std::shared_ptr<DemoDataTablesCommand> command = tables.Build(0);
			const auto classes = EntityBuilder::DecodedClasses(*command);

			// The static baseline fills every string: 64 KB of data for one
			// property.
			std::vector<BuiltValue> names(127, BuiltValue::String(std::string(511, 'n')));
			// The array is the class's one flattened property, index 0. Its 127 strings of 511
			// characters make 64,897 bytes, and 511 is the longest length that nine bits can
			// express.
			const BitIOWriter baseline = EntityBuilder::Delta(*classes[0], { { 0, BuiltValue::Array(names) } });

			auto signonState = std::make_shared<NetSignonStateMessage>();
			signonState->m_State = ConnectionState(5);
			signonState->m_Count = 2;
			NetMessageList signon;
			for (const char* name : { "downloadables", "models", "sounds", "decals", "generic", "instancebaseline" })
				signon.push_back(StringTableBuilder::CreateMessage(name, 64, {}));
			signon.push_back(signonState);

			DemoBuilder demo;
			demo.Header().Command(*command);
			PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_signon, 1, signon);
			// The key "0" is the class index as text; it ties this data to the class "CNames" that
			// the entities enter with. The snapshot comes after the signon packet that creates the
			// table and before the first entity.
			demo.Command(*StringTableBuilder::Snapshot(
				2, { { "instancebaseline", { { "0", EntityBuilder::Bytes(baseline) } } } }));
			// Each packet brings 2,047 new entities (a serial of their own),
			// a few bits each, every one with the whole baseline.
			for (uint32_t p = 0; p < packets; ++p)
			{
				std::vector<EntityUpdate> updates;
				// The serial alternates 1, 2, 1, 2 between packets, so an index never returns with
				// the serial it had in the packet before and counts as a new entity. The change
				// list is empty, leaving everything to the baseline: 2,047 * 64,897 bytes is about
				// 133 MB of values per packet.
				for (uint32_t i = 0; i < 2047; ++i)
					updates.push_back(EntityUpdate::Enter(i, 0, p % 2 + 1, {}));
				PacketEntitiesHeader header;
				header.m_MaxEntries = 2048;
				const NetMessageList messages{ EntityBuilder::PacketEntities(classes, updates, header) };
				PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 3 + p, messages);
			}
			demo.Stop();
			return demo.Bytes();
		}

		// For a count of 1,023 there are 16 * 1,023 = 16,368 values and as many excludes, about
		// 268 million comparisons. `count` cannot go higher, since a send table's property count
		// has ten bits.
		std::vector<std::byte> ExcludeNames(uint32_t count)
		{
			// Every reference brings the 16 excludes along, so each value is
			// compared with 16 times `count` excludes, `count` times.
			const std::string name(4004, 'n');
			// The excludes carry the same long name as the properties but point at the table
			// "other", while the properties belong to "e". None of them removes anything, and
			// names that differ only in their table must be compared to the end.
			SendTableBuilder excluding("e");
			for (int i = 0; i < 16; ++i)
				excluding.Int(name, 1);
			for (int i = 0; i < 16; ++i)
				excluding.Exclude(name, "other");
			SendTableBuilder referring("r");
			for (uint32_t i = 0; i < count; ++i)
				referring.DataTable("d", "e");
			// The two tables are written directly, each behind its 1 bit, since DataTables adds
			// only the end of the list.
			BitIOWriter tables;
			tables.WriteUBits(1, 1);
			excluding.Build()->WriteElement(tables);
			tables.WriteUBits(1, 1);
			referring.Build()->WriteElement(tables);
			return DataTables(tables);
		}

		// The signon of a world of one class of the tables given and the
		// string tables a game creates, with the class's static baseline when
		// one is given; then an entity of the class entering at tick 0,
		// before any net_Tick, with the enter delta given.
		void EntityWorld(DemoBuilder& demo, DataTablesBuilder& tables, const std::vector<PropertyChange>& baseline,
			const std::vector<PropertyChange>& enter,
			std::vector<std::shared_ptr<ServerClass>>* decodedClasses = nullptr)
		{
			// The caller's tables must include one named "C", as the class refers to it. The demo
			// must still be empty, because the header is written below.
			tables.Class(0, "CThing", "C");
			const std::shared_ptr<DemoDataTablesCommand> command = tables.Build(0);
			const auto classes = EntityBuilder::DecodedClasses(*command);
			auto signonState = std::make_shared<NetSignonStateMessage>();
			signonState->m_State = ConnectionState(5);
			signonState->m_Count = 2;
			NetMessageList signon;
			for (const char* name : { "downloadables", "models", "sounds", "decals", "generic", "instancebaseline" })
				signon.push_back(StringTableBuilder::CreateMessage(name, 64, {}));
			signon.push_back(signonState);
			demo.Header().Command(*command);
			PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_signon, 0, signon);
			// Without baseline values no snapshot is written, and the "instancebaseline" table
			// stays empty.
			if (!baseline.empty())
				demo.Command(*StringTableBuilder::Snapshot(0,
					{ { "instancebaseline",
						{ { "0", EntityBuilder::Bytes(EntityBuilder::Delta(*classes[0], baseline)) } } } }));
			PacketEntitiesHeader header;
			header.m_MaxEntries = 1;
			const NetMessageList messages{ EntityBuilder::PacketEntities(
				classes, { EntityUpdate::Enter(0, 0, 1, enter) }, header) };
			PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 0, messages);
			// Lets the caller encode further updates of the entity with the same decoded classes.
			if (decodedClasses)
				*decodedClasses = classes;
		}

		std::vector<std::byte> PropertyNames(uint32_t tables)
		{
			// `tables` tables of 1,023 properties under names of 6,001
			// characters, each referenced four times by the class's table
			// (as many flat properties as the definitions allow): the names
			// in full would take a table name's length for every property.
			DataTablesBuilder builder;
			// The outer table gathers its references while the loop builds the shared tables, so
			// those are held back and added after it. With 25 tables there are 25 * 4 * 1,023 =
			// 102,300 flat properties; full names of over 6,000 characters each would need more
			// than 600 MB.
			SendTableBuilder outer("C");
			std::vector<SendTableBuilder> shared;
			for (uint32_t t = 0; t < tables; ++t)
			{
				std::string name = "S" + std::to_string(t);
				// The number comes before the padding, so names stay distinct after the resize:
				// "S1nnn..." and "S10nn...".
				name.resize(6001, 'n');
				SendTableBuilder table(name);
				for (int i = 0; i < 1023; ++i)
					table.Int("p" + std::to_string(i), 1);
				shared.push_back(table);
				for (int r = 0; r < 4; ++r)
					outer.DataTable("d" + std::to_string(t) + "_" + std::to_string(r), name);
			}
			builder.Table(outer);
			for (const SendTableBuilder& table : shared)
				builder.Table(table);
			DemoBuilder demo;
			EntityWorld(demo, builder, {}, { { 0, BuiltValue::Int(1) } });
			demo.Stop();
			return demo.Bytes();
		}

		std::vector<std::byte> BaselineUpdates(uint32_t updates)
		{
			// A baseline sets 2,000 values; then, still at tick 0, each update
			// of a few bits changes one of them.
			DataTablesBuilder tables;
			SendTableBuilder thing("C");
			// The 2,000 properties are split over two tables because one table's ten-bit property
			// count ends at 1,023. Flattened, they form one list with indices 0 to 1,999.
			thing.DataTable("a", "A").DataTable("b", "B");
			tables.Table(thing);
			for (const char* name : { "A", "B" })
			{
				SendTableBuilder half(name);
				for (int i = 0; i < 1000; ++i)
					half.Float("f" + std::to_string(i), 32, 0, 0, SendPropFlags::NoScale);
				tables.Table(half);
			}
			std::vector<PropertyChange> baseline;
			for (uint32_t i = 0; i < 2000; ++i)
				baseline.push_back({ i, BuiltValue::Float(static_cast<float>(i) + 0.5f) });
			DemoBuilder demo;
			std::vector<std::shared_ptr<ServerClass>> classes;
			EntityWorld(demo, tables, baseline, {}, &classes);
			PacketEntitiesHeader header;
			header.m_MaxEntries = 1;
			// Having a value at all is what makes these messages delta snapshots; the entity that
			// EntityWorld brought in stays and is only updated.
			header.m_DeltaFrom = -1;
			for (uint32_t u = 0; u < updates; ++u)
			{
				// Updates walk through the properties in turn, so 30,000 of them pass over the
				// list 15 times. Each really changes its value: property 0 goes from 0.5 to 0,
				// then to 2,000 at update 2,000.
				const NetMessageList messages{ EntityBuilder::PacketEntities(classes,
					{ EntityUpdate::Delta(0, 0, { { u % 2000, BuiltValue::Float(static_cast<float>(u)) } }) }, header) };
				PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 0, messages);
			}
			demo.Stop();
			return demo.Bytes();
		}

		std::vector<std::byte> EventKeyBits(uint32_t events)
		{
			// One declaration of 2,038 keys of one bit with names of 60
			// bytes; each event is its id and 2,038 bits.
			constexpr uint32_t Keys = 2038;
			BitIOWriter list;
			list.Write(NetMessageType::SVC_GAMEEVENTLIST, 6);
			list.WriteUBits(1, 9);
			list.WriteUBits(0, 20);
			list.WriteUBits(0, 9);
			list.WriteString("bits");
			for (uint32_t k = 0; k < Keys; ++k)
			{
				std::string name = "key" + std::to_string(k);
				name.resize(60, '_');
				list.WriteUBits(static_cast<uint32_t>(GameEventDataType::Bool), 3);
				list.WriteString(name);
			}
			list.WriteUBits(0, 3);
			DemoBuilder demo;
			demo.Header();
			AppendPacket(demo, DemoCommandType::dem_signon, 0, list);
			constexpr uint32_t PerPacket = 500;
			// The inner loop advances `done` and the outer one only the packet number, so the last
			// packet takes the remainder: 12,800 events give 25 packets of 500 and one of 300.
			for (uint32_t done = 0, packet = 0; done < events; ++packet)
			{
				BitIOWriter block;
				for (uint32_t i = 0; i < PerPacket && done < events; ++i, ++done)
				{
					block.Write(NetMessageType::SVC_GAMEEVENT, 6);
					block.WriteUBits(9 + Keys, 11);
					block.WriteUBits(0, 9);
					// Writes the key bits 32 at a time. The last step starts at k = 2,016 and has
					// 22 bits left, so 63 * 32 + 22 = 2,038 bits. The multiplication wraps at 32
					// bits, and its odd factor gives each event a different pattern.
					for (uint32_t k = 0; k < Keys; k += 32)
						block.WriteUBits((done * 2654435761u) ^ k, static_cast<uint8_t>(std::min<uint32_t>(32, Keys - k)));
				}
				AppendPacket(demo, DemoCommandType::dem_packet, 1 + packet, block);
			}
			demo.Stop();
			return demo.Bytes();
		}
	}

	// The tick interval and the last tick are the caller's, so the demo's length in time can be
	// chosen freely, while these three header fields are zero and say nothing about it.
	std::vector<std::byte> PlaybackFieldsDemo(float tickInterval, uint32_t lastTick, bool truncated)
	{
		// The sample signon with its server's tick interval replaced, the
		// sample packets, then an empty packet at the last tick; cut inside
		// that packet when truncated.
		DemoBuilder demo;
		DemoHeader header = DemoBuilder::SampleHeader();
		header.m_Value3 = 0;
		header.m_Value4 = 0;
		header.m_FloatValue = 0;
		demo.Header(header);
		demo.Command(*SampleGameTables(0));
		NetMessageList signon = SampleSignonMessages();
		for (const std::shared_ptr<INetMessage>& message : signon)
		{
			// The type is checked before the cast because only a server info message has the
			// interval; the null test has to come first, as GetType() cannot be called on an empty
			// pointer.
			if (message && message->GetType() == NetMessageType::SVC_SERVERINFO) // an empty one is a NET_NOOP
				static_cast<NetServerInfoMessage&>(*message).m_TickInterval = tickInterval;
		}
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_signon, 0, signon));
		uint32_t tick = 1;
		for (const NetMessageList& messages : SamplePacketMessages())
			demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, tick++, messages));
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, lastTick, {}));
		// Marks the end of the last whole packet. The truncated form then appends a second packet
		// at the same tick and keeps 20 bytes of it, with no stop command, so the packet at
		// `lastTick` above remains complete.
		const size_t end = demo.Size();
		if (truncated)
		{
			demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, lastTick, {}));
			std::vector<std::byte> bytes = demo.Bytes();
			bytes.resize(end + 20);
			return bytes;
		}
		demo.Stop();
		return demo.Bytes();
	}

	std::vector<std::byte> NoRoomForBaselinesDemo()
	{
		// The sample game's four classes and an "instancebaseline" table of
		// at most two entries, which the snapshot fills.
		DemoBuilder demo;
		demo.Header().Command(*SampleGameTables(0));
		NetMessageList signon;
		for (const char* name : { "downloadables", "models", "sounds", "decals", "generic" })
			signon.push_back(StringTableBuilder::CreateMessage(name, 64, {}));
		signon.push_back(StringTableBuilder::CreateMessage("instancebaseline", 2, {}));
		PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_signon, 0, signon);
		// The entries "0" and "1" take both places, so the other two classes have no baseline and
		// no free entry to add one. A delta ends at its first 0 bit in place of a property, so a
		// zero byte is a baseline without any properties.
		demo.Command(*StringTableBuilder::Snapshot(
			1, { { "instancebaseline", { { "0", std::vector<uint8_t>{ 0 } }, { "1", std::vector<uint8_t>{ 0 } } } } }));
		PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 2, {});
		demo.Stop();
		return demo.Bytes();
	}

	std::vector<std::byte> ArrayDetailDemo()
	{
		// One class of one property: an array of at most four strings.
		DataTablesBuilder tables;
		tables.Table(SendTableBuilder("DT_Names").Array("m_Names", 4, MakeProp(SendPropType::String, "000")));
		tables.Class(0, "CNames", "DT_Names");
		const std::shared_ptr<DemoDataTablesCommand> command = tables.Build(0);
		const std::vector<std::shared_ptr<ServerClass>> classes = EntityBuilder::DecodedClasses(*command);

		DemoBuilder demo;
		demo.Header().Command(*command);
		NetMessageList signon;
		for (const char* name : { "downloadables", "models", "sounds", "decals", "generic" })
			signon.push_back(StringTableBuilder::CreateMessage(name, 64, {}));
		// Here the baseline comes with the create message itself rather than a snapshot; it is an
		// empty delta, so the array's only value is the one the entity enters with.
		signon.push_back(StringTableBuilder::CreateMessage(
			"instancebaseline", 64, { { "0", EntityBuilder::Bytes(EntityBuilder::Delta(*classes[0], {})) } }));
		PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_signon, 0, signon);

		// Entity 1 enters with the array's one element, whose 9-bit length
		// of 5 covers "ab", its terminator and "cd": decoded, the element is
		// "ab", and coded again it takes three bytes.
		BitIOWriter record;
		// The record is coded by hand because a BuiltValue string would not give these bits. Each
		// field must follow in exactly this order and width, or the rest of the record is read out
		// of step.
		PropertyEncoder::WriteUBitVar(record, 1); // the index increment: entity 1
		record.WriteUBits(0, 1);                  // no leave
		record.WriteUBits(1, 1);                  // enters
		record.WriteUBits(0, 1);                  // class 0 (one class: one bit)
		record.WriteUBits(5, NetPacketEntitiesMessage::SerialBits);
		record.WriteUBits(1, 1); // a property follows
		PropertyEncoder::WriteUBitVar(record, 0);
		// Counts from 0 to 4 are possible, five values, so the count needs three bits.
		record.WriteUBits(1, 3); // one element (the count of at most four)
		record.WriteUBits(5, 9);
		// The explicit size is needed because the literal holds a zero byte in the middle; taken
		// as a C string it would end after "ab".
		record.WriteBytes("ab\0cd", 5);
		record.WriteUBits(0, 1); // no more properties
		PacketEntitiesHeader header;
		header.m_MaxEntries = 64;
		// The builder fills in the message's other fields from an ordinary enter record, and only
		// the data is then replaced. The record given here must therefore agree with the handmade
		// one: entity 1, class 0, serial 5.
		std::shared_ptr<NetPacketEntitiesMessage> entities =
			EntityBuilder::PacketEntities(classes, { EntityUpdate::Enter(1, 0, 5, {}) }, header);
		entities->m_Data = PacketBuilder::Payload(record);
		auto tick = std::make_shared<NetTickMessage>();
		tick->m_Tick = 1;
		PacketBuilder::WritePacket(demo.Writer(), DemoCommandType::dem_packet, 1, { tick, entities });
		demo.Stop();
		return demo.Bytes();
	}

	const std::vector<HostileShape>& HostileShapes()
	{
		// Each row has a name, its function, two counts of which the second is the smaller, and
		// optional option text. Counts must respect the field widths: snapshot_tables takes at
		// most 254, and exclude_names is already at its limit of 1,023. The list is built on the
		// first call and lives until the program ends, so references to it stay valid.
		static const std::vector<HostileShape> shapes = {
			{ "compressed_string_tables", CompressedStringTables, 400, 8, nullptr },
			{ "string_tables", PlainStringTables, 40, 2, nullptr },
			{ "many_string_tables", ManyStringTables, 32, 4, nullptr },
			{ "snapshot_tables", SnapshotTables, 54, 3, nullptr },
			{ "empty_send_tables", EmptySendTables, 1600000, 40000, nullptr },
			{ "array_send_tables", ArraySendTables, 400, 16, nullptr },
			{ "event_keys", EventKeys, 2900000, 60000, nullptr },
			{ "set_pause", SetPause, 4500000, 100000, nullptr },
			{ "noops", Noops, 5300000, 100000, nullptr },
			{ "user_updates", UserUpdates, 30000, 300, "-P users" },
			{ "exclude_names", ExcludeNames, 1023, 64, nullptr },
			{ "baseline_entries", BaselineEntries, 120, 2, nullptr },
			{ "property_names", PropertyNames, 25, 2, "-e" },
			{ "baseline_updates", BaselineUpdates, 30000, 300, "-e" },
			{ "event_key_bits", EventKeyBits, 12800, 600, nullptr },
		};
		return shapes;
	}
}
