#include "HostileDemos.h"

#include "DataTablesBuilder.h"
#include "DemoBuilder.h"
#include "EntityBuilder.h"
#include "PacketBuilder.h"
#include "StringTableBuilder.h"

#include "demo/DemoCommandType.h"
#include "net/NetMessageType.h"
#include "net/NetSignonStateMessage.h"
#include "world/NetPacketEntitiesMessage.h"
#include "stringtables/NetCreateStringTableMessage.h"

#include <snappy.h>

#include <stdexcept>
#include <string>

using namespace demomend;

namespace demobuilder
{
	namespace
	{
		constexpr uint32_t MaxEntries = 65535;

		// The bits a writer holds, as bytes.
		std::vector<std::byte> BytesOf(const BitIOWriter& writer)
		{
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
			DemoBuilder empty;
			empty.Command(*PacketBuilder::MakeCommand(type, tick, {}));
			std::vector<std::byte> prefix = empty.Bytes();
			prefix.resize(prefix.size() - 4);
			demo.Raw(prefix);
			const std::vector<std::byte> bytes = BytesOf(block);
			demo.RawBits(bytes.size(), 32);
			demo.Raw(bytes);
		}

		// An entry block of `entries` entries of 3 bits: the next index, no
		// string, no user data.
		BitIOWriter EmptyEntries(uint32_t entries)
		{
			BitIOWriter block;
			for (uint32_t i = 0; i < entries; ++i)
				block.WriteUBits(1, 3);
			return block;
		}

		// The compressed data field of a create message around a block.
		BitIOWriter Compressed(const BitIOWriter& block)
		{
			const std::vector<std::byte> raw = BytesOf(block);
			std::string packed;
			snappy::Compress(reinterpret_cast<const char*>(raw.data()), raw.size(), &packed);
			BitIOWriter data;
			data.WriteUBits(raw.size(), 32);
			data.WriteUBits(packed.size() + 4, 32);
			data.WriteBytes("SNAP", 4);
			data.WriteBytes(packed.data(), packed.size());
			return data;
		}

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
				bodyBits.Seek(BitPosition(), Seek::Start);
				block.WriteFrom(bodyBits, body.Size());
			}
			DemoBuilder demo;
			demo.Header();
			AppendPacket(demo, DemoCommandType::dem_signon, 1, block);
			demo.Stop();
			return demo.Bytes();
		}

		std::vector<std::byte> CompressedStringTables(uint32_t count) { return CreateStringTables(count, true); }
		std::vector<std::byte> PlainStringTables(uint32_t count) { return CreateStringTables(count, false); }

		std::vector<std::byte> ManyStringTables(uint32_t count)
		{
			const BitIOWriter entries = EmptyEntries(MaxEntries);
			DemoBuilder demo;
			demo.Header();
			for (uint32_t t = 0; t < count; ++t)
			{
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

		std::vector<std::byte> SnapshotTables(uint32_t count)
		{
			BitIOWriter body;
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
			demo.RawBits(1, 32).RawBits(bytes.size(), 32).Raw(bytes);
			demo.Stop();
			return demo.Bytes();
		}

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

		std::vector<std::byte> UserUpdates(uint32_t count)
		{
			const BitIOWriter body = StringTableBuilder::CreateMessageBody(
				"userinfo", MaxEntries, MaxEntries, EmptyEntries(MaxEntries), false);
			BitIOWriter signon;
			signon.Write(NetMessageType::SVC_CREATESTRINGTABLE, 6);
			BitIOReader bodyBits = StringTableBuilder::Contents(body);
			signon.WriteFrom(bodyBits, body.Size());

			NetMessageList updates;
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
			demo.Command(*StringTableBuilder::Snapshot(
				2, { { "instancebaseline", { { "0", EntityBuilder::Bytes(baseline) } } } }));
			// Each packet brings 2,047 new entities (a serial of their own),
			// a few bits each, every one with the whole baseline.
			for (uint32_t p = 0; p < packets; ++p)
			{
				std::vector<EntityUpdate> updates;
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

		std::vector<std::byte> ExcludeNames(uint32_t count)
		{
			// Every reference brings the 16 excludes along, so each value is
			// compared with 16 times `count` excludes, `count` times.
			const std::string name(4004, 'n');
			SendTableBuilder excluding("e");
			for (int i = 0; i < 16; ++i)
				excluding.Int(name, 1);
			for (int i = 0; i < 16; ++i)
				excluding.Exclude(name, "other");
			SendTableBuilder referring("r");
			for (uint32_t i = 0; i < count; ++i)
				referring.DataTable("d", "e");
			BitIOWriter tables;
			tables.WriteUBits(1, 1);
			excluding.Build()->WriteElement(tables);
			tables.WriteUBits(1, 1);
			referring.Build()->WriteElement(tables);
			return DataTables(tables);
		}
	}

	const std::vector<HostileShape>& HostileShapes()
	{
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
			{ "user_updates", UserUpdates, 30000, 300, "users" },
			{ "exclude_names", ExcludeNames, 1023, 64, nullptr },
			{ "baseline_entries", BaselineEntries, 120, 2, nullptr },
		};
		return shapes;
	}
}
