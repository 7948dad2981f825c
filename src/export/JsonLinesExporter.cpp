#include "export/JsonLinesExporter.h"

#include "bitio/Budget.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "demo/DemoHeader.h"
#include "export/Utf8Text.h"
#include "net/ChatLine.h"
#include "net/INetMessage.h"
#include "net/NetUsrMsgMessage.h"
#include "stringtables/StringTable.h"
#include "world/Entity.h"
#include "world/GameEvent.h"
#include "world/TempEntity.h"
#include "world/WorldState.h"

#include <rapidjson/stream.h>
#include <rapidjson/encodings.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <system_error>
#include <vector>


namespace demomend
{
namespace
{
	// The writer's output: a buffer written to the file whenever it is full.
	// What it writes is charged to a budget first, when it has one.
	class Stream
	{
	public:
		using Ch = char;

		Stream(std::FILE* file, char* buffer, size_t size)
			: m_File(file), m_Buffer(buffer), m_Current(buffer), m_End(buffer + size)
		{
		}

		void Put(char c)
		{
			if (m_Current == m_End) [[unlikely]]
				Flush();
			*m_Current++ = c;
		}

		// Bytes written as they are.
		void Write(const char* bytes, size_t size)
		{
			while (size > static_cast<size_t>(m_End - m_Current))
			{
				const size_t part = static_cast<size_t>(m_End - m_Current);
				std::memcpy(m_Current, bytes, part);
				m_Current += part;
				bytes += part;
				size -= part;
				Flush();
			}
			std::memcpy(m_Current, bytes, size);
			m_Current += size;
		}

		void Flush()
		{
			const size_t size = static_cast<size_t>(m_Current - m_Buffer);
			if (size == 0)
				return;
			if (m_Budget)
				m_Budget->Charge(size);
			// A failed write shows in the file's error flag, which Finish
			// asks; the first one's reason is kept.
			errno = 0;
			if (std::fwrite(m_Buffer, 1, size, m_File) != size && m_Error == 0)
				m_Error = errno ? errno : EIO;
			m_Flushed += size;
			m_Current = m_Buffer;
		}

		// Bytes written so far, those still in the buffer included.
		uint64_t Total() const { return m_Flushed + static_cast<uint64_t>(m_Current - m_Buffer); }

		Budget* m_Budget = nullptr;
		int m_Error = 0; // errno of the first write that failed

	private:
		std::FILE* m_File;
		char* m_Buffer;
		char* m_Current;
		char* m_End;
		uint64_t m_Flushed = 0;
	};

	// What the writer's escapes call on a stream; found beside it.
	inline void PutReserve(Stream&, size_t) {}
	inline void PutUnsafe(Stream& stream, char c) { stream.Put(c); }

	// ASCII output: whatever is not ASCII is written as \u escapes.
	using BaseWriter = rapidjson::Writer<Stream, rapidjson::UTF8<>, rapidjson::ASCII<>>;

	class Writer : public BaseWriter
	{
	public:
		using BaseWriter::BaseWriter;

		// A key that is a JSON string already, quotes and escapes included.
		void RawKey(const std::string& key)
		{
			Prefix(rapidjson::kStringType);
			os_->Write(key.data(), key.size());
		}
	};

	constexpr uint64_t MaxExactInteger = uint64_t(1) << 53;
	constexpr size_t BufferSize = size_t(1) << 16;

	// A snapshot of one entry, to tell whether it changed.
	struct EntryState
	{
		std::string m_String;
		StringTableUserData m_UserData;
	};

	struct TableState
	{
		std::shared_ptr<StringTable> m_Table;
		uint64_t m_Version = 0;
		bool m_Seen = false;
		bool m_IsUserInfo = false;
		std::map<uint32_t, EntryState> m_Entries;
	};

	// Whether two user data views hold the same bits.
	bool SameBits(const StringTableUserData& a, const StringTableUserData& b)
	{
		BitIOReader x = UserDataView(a);
		BitIOReader y = UserDataView(b);
		if (x.RemainingBits() != y.RemainingBits())
			return false;
		if (x.GetSharedData() == y.GetSharedData() && x.StartPosition() == y.StartPosition())
			return true;
		while (x.RemainingBits() > 0)
		{
			const uint8_t bits = static_cast<uint8_t>(std::min<uint64_t>(64, x.RemainingBits()));
			if (x.ReadUBits(bits) != y.ReadUBits(bits))
				return false;
		}
		return true;
	}

	// The names of the properties of one flattened list, kept with the
	// codings they were made from.
	struct PropertyNames
	{
		std::shared_ptr<const SendTable::FlatCodings> m_Codings;
		// Each name as a JSON string, quotes and escapes included: written
		// as it is for every property.
		std::vector<std::string> m_Keys;
	};
}

struct JsonLinesExporter::Impl
{
	Impl(std::FILE* file, const DemoHeader& header, ExportKinds kinds)
		: m_File(file), m_Stream(file, m_Buffer, sizeof(m_Buffer)), m_Writer(m_Stream), m_Header(header),
		  m_Kinds(kinds)
	{
	}

	std::FILE* m_File;
	char m_Buffer[BufferSize];
	Stream m_Stream;
	Writer m_Writer;
	const DemoHeader& m_Header;
	ExportKinds m_Kinds;
	bool m_HeaderDone = false;
	// The world of the pass, known from the first event that names it.
	WorldState* m_World = nullptr;
	std::array<uint64_t, ExportKindCount> m_Counts{};
	// Where the lines of the current demo command begin, the counts before
	// them and how many commands began: a demo cut before a command keeps
	// the lines of those before it.
	uint64_t m_CommandStart = 0;
	std::array<uint64_t, ExportKindCount> m_CountsAtCommandStart{};
	uint64_t m_CommandsBegun = 0;
	bool m_Salvaged = false;
	bool m_CutInCommand = false; // nothing of the world is looked at again

	std::vector<TableState> m_Tables;
	// The change of the world's players that the player lines written so
	// far show (Players::Changes()).
	uint64_t m_PlayersSeen = 0;

	std::unordered_map<const SendTable::FlatCodings*, PropertyNames> m_PropertyNames;

	struct RepairedBaseline
	{
		int32_t m_Tick;
		uint32_t m_ClassIndex;
		uint64_t m_Position;
	};
	std::vector<RepairedBaseline> m_Repairs;

	std::string m_Scratch;
	std::string m_Name;
	std::vector<std::string_view> m_NameParts;
	std::string m_NameNumber;

	// Why the export stopped: a budget of its own ran out, or making a line
	// failed. It then writes nothing more, and its file is not kept; the
	// pass goes on as it would without it.
	bool m_Failed = false;
	std::string m_Failure;

	template<typename Work>
	void Guarded(Work&& work)
	{
		if (m_Failed)
			return;
		try
		{
			work();
		}
		catch (const std::exception& e)
		{
			m_Failed = true;
			m_Failure = e.what();
		}
	}
	// The bytes of a user message and their hex digits.
	std::vector<std::byte> m_Bytes;
	std::string m_Hex;

	bool Wants(ExportKind kind) const { return m_Kinds.Has(kind); }
	bool WantsTables() const { return Wants(ExportKind::StringTableEntry) || Wants(ExportKind::Player); }

	int32_t Tick() const { return m_World ? m_World->m_Tick : 0; }

	void SetWorld(WorldState* world)
	{
		if (world == m_World)
			return;
		m_World = world;
		m_Stream.m_Budget = world ? &world->m_Budgets.m_ExportBytes : nullptr;
	}

	// Values ---------------------------------------------------------------

	void Key(const char* key) { m_Writer.Key(key, static_cast<rapidjson::SizeType>(std::strlen(key))); }

	void Text(std::string_view bytes)
	{
		const std::string_view text = ToValidUtf8(bytes, m_Scratch);
		m_Writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
	}

	void KeyText(std::string_view bytes)
	{
		const std::string_view text = ToValidUtf8(bytes, m_Scratch);
		m_Writer.Key(text.data(), static_cast<rapidjson::SizeType>(text.size()));
	}

	void Float(float value)
	{
		if (std::isnan(value))
			m_Writer.String("NaN", 3);
		else if (std::isinf(value))
			value > 0 ? m_Writer.String("Infinity", 8) : m_Writer.String("-Infinity", 9);
		else if (value == 0 && std::signbit(value))
			m_Writer.RawValue("-0.0", 4, rapidjson::kNumberType); // "-0" reads back as the integer 0
		else
		{
			// The shortest digits that read back as the same float.
			char digits[32];
			const std::to_chars_result result = std::to_chars(digits, digits + sizeof(digits), value);
			m_Writer.RawValue(digits, static_cast<size_t>(result.ptr - digits), rapidjson::kNumberType);
		}
	}

	void Unsigned(uint64_t value)
	{
		if (value > MaxExactInteger)
		{
			const std::string text = std::to_string(value);
			m_Writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
		}
		else
			m_Writer.Uint64(value);
	}

	void Signed(int64_t value)
	{
		if (value > int64_t(MaxExactInteger) || value < -int64_t(MaxExactInteger))
		{
			const std::string text = std::to_string(value);
			m_Writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
		}
		else
			m_Writer.Int64(value);
	}

	void Property(const SendPropDefinition& definition, const PropertyValue& value)
	{
		switch (definition.m_Type)
		{
		case SendPropType::Int:
			if (definition.HasFlag(SendPropFlags::Unsigned))
				m_Writer.Uint(static_cast<uint32_t>(value.GetInt()));
			else
				m_Writer.Int(value.GetInt());
			break;
		case SendPropType::Float:
			Float(value.GetFloat());
			break;
		case SendPropType::Vector:
		case SendPropType::VectorXY:
		{
			m_Writer.StartArray();
			const size_t components = definition.m_Type == SendPropType::Vector ? 3 : 2;
			for (size_t i = 0; i < components; ++i)
				Float(value.GetComponent(i));
			m_Writer.EndArray();
			break;
		}
		case SendPropType::String:
		{
			const char* text = value.GetString();
			Text({ text, strnlen(text, PropertyValue::StringCapacity) });
			break;
		}
		case SendPropType::Array:
			m_Writer.StartArray();
			if (definition.m_ArrayElement)
			{
				for (const PropertyValue& cell : value.GetArray())
					Property(*definition.m_ArrayElement, cell);
			}
			m_Writer.EndArray();
			break;
		default:
			m_Writer.Null();
			break;
		}
	}

	// Lines ------------------------------------------------------------------

	void BeginLine(ExportKind kind)
	{
		m_Writer.StartObject();
		Key("type");
		const char* name = ExportKindName(kind);
		m_Writer.String(name, static_cast<rapidjson::SizeType>(std::strlen(name)));
		++m_Counts[unsigned(kind)];
	}

	void EndLine()
	{
		m_Writer.EndObject();
		m_Stream.Put('\n');
		m_Writer.Reset(m_Stream);
	}

	void BeginTickLine(ExportKind kind)
	{
		BeginLine(kind);
		Key("tick");
		m_Writer.Int(Tick());
	}

	void HeaderLine()
	{
		m_HeaderDone = true;
		if (!Wants(ExportKind::Header))
			return;
		const DemoHeader& h = m_Header;
		BeginLine(ExportKind::Header);
		Key("stamp");
		Text(h.Stamp());
		Key("demo_protocol");
		m_Writer.Uint(h.DemoProtocol());
		Key("network_protocol");
		m_Writer.Uint(h.NetworkProtocol());
		Key("server");
		Text(h.Server());
		Key("client");
		Text(h.Client());
		Key("map");
		Text(h.Map());
		Key("game_folder");
		Text(h.GameFolder());
		Key("playback_time");
		Float(h.PlaybackTime());
		Key("ticks");
		m_Writer.Uint(h.PlaybackTicks());
		Key("frames");
		m_Writer.Uint(h.PlaybackFrames());
		Key("signon_length");
		m_Writer.Uint(h.SignonLength());
		EndLine();
	}

	void Start()
	{
		if (!m_HeaderDone) [[unlikely]]
			HeaderLine();
	}

	void ServerInfoLine(const ServerInfo& info)
	{
		BeginTickLine(ExportKind::ServerInfo);
		Key("protocol");
		m_Writer.Uint(info.m_Protocol);
		Key("server_count");
		m_Writer.Uint(info.m_ServerCount);
		Key("hltv");
		m_Writer.Bool(info.m_IsHLTV);
		Key("dedicated");
		m_Writer.Bool(info.m_IsDedicated);
		Key("client_crc");
		m_Writer.Uint(info.m_ClientCRC);
		Key("max_classes");
		m_Writer.Uint(info.m_MaxClasses);
		Key("raw_block");
		{
			static constexpr char Hex[] = "0123456789abcdef";
			char hex[2 * sizeof(info.m_RawBlock)];
			for (size_t i = 0; i < info.m_RawBlock.size(); ++i)
			{
				const auto b = std::to_integer<unsigned>(info.m_RawBlock[i]);
				hex[2 * i] = Hex[b >> 4];
				hex[2 * i + 1] = Hex[b & 15];
			}
			m_Writer.String(hex, static_cast<rapidjson::SizeType>(sizeof(hex)));
		}
		Key("player_slot");
		m_Writer.Uint(info.m_PlayerSlot);
		Key("max_clients");
		m_Writer.Uint(info.m_MaxClients);
		Key("tick_interval");
		Float(info.m_TickInterval);
		Key("platform");
		// As the stream spells it: 1 and 2 are the two platforms it knows.
		m_Writer.String(info.m_Platform == 1 ? "l" : info.m_Platform == 2 ? "w" : "?", 1);
		Key("game_folder");
		Text(info.m_GameDirectory);
		Key("map");
		Text(info.m_MapName);
		Key("sky");
		Text(info.m_SkyName);
		Key("hostname");
		Text(info.m_Hostname);
		Key("unknown");
		m_Writer.Bool(info._unknown);
		EndLine();
	}

	void ClassesLine(const WorldState& world)
	{
		BeginTickLine(ExportKind::Classes);
		Key("classes");
		m_Writer.StartArray();
		for (size_t i = 0; i < world.m_ServerClasses.size(); ++i)
		{
			const ServerClass* serverClass = world.m_ServerClasses[i].get();
			m_Writer.StartObject();
			Key("index");
			m_Writer.Uint64(i);
			if (serverClass)
			{
				Key("id");
				m_Writer.Uint(serverClass->m_ClassID);
				Key("name");
				Text(serverClass->m_ClassName);
				Key("table");
				Text(serverClass->GetDataTableName());
			}
			m_Writer.EndObject();
		}
		m_Writer.EndArray();
		EndLine();
	}

	// The keys of an entity's properties, made once per flattened list. A
	// key of a name longer than MaxKeptName is left empty here and made
	// again for each line that writes it: the names of a table reached
	// through many references can be long, and kept they would take their
	// length for every property. What is kept is charged to the world's
	// budget for property names.
	static constexpr size_t MaxKeptName = 256;

	const std::vector<std::string>& NamesOf(const IBaseEntity& entity)
	{
		static const std::vector<std::string> none;
		const std::shared_ptr<const SendTable::FlatCodings>& codings = entity.GetFlatCodings();
		if (!codings || !entity.m_SendTable)
			return none;
		const auto found = m_PropertyNames.find(codings.get());
		if (found != m_PropertyNames.end())
			return found->second.m_Keys;

		Budget* budget = m_World ? &m_World->m_Budgets.m_PropertyNames : nullptr;
		const SendTable& table = *entity.m_SendTable;
		table.GetUniqueNames(budget);
		PropertyNames names;
		// Kept with the names, so that the address stays that of these
		// codings.
		names.m_Codings = codings;
		names.m_Keys.resize(entity.PropertyCount());
		if (budget)
			budget->Charge(names.m_Keys.size() * sizeof(std::string));
		// One buffer for every key, so that a class's names cost no
		// allocation each besides their own.
		rapidjson::StringBuffer key;
		for (size_t i = 0; i < names.m_Keys.size(); ++i)
		{
			if (!NameText(table, i, MaxKeptName))
				continue;
			key.Clear();
			rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>> writer(key);
			const std::string_view text = ToValidUtf8(m_Name, m_Scratch);
			writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
			if (budget)
				budget->Charge(key.GetSize());
			names.m_Keys[i].assign(key.GetString(), key.GetSize());
		}
		return m_PropertyNames.emplace(codings.get(), std::move(names)).first->second.m_Keys;
	}

	// Makes the name of flat property `index` of the table in m_Name, if it
	// is at most `limit` bytes long; returns whether it did.
	bool NameText(const SendTable& table, size_t index, size_t limit)
	{
		m_NameParts.clear();
		table.AppendNameParts(index, m_NameParts, m_NameNumber);
		size_t length = 0;
		for (std::string_view part : m_NameParts)
			length += part.size();
		if (length > limit)
			return false;
		m_Name.clear();
		for (std::string_view part : m_NameParts)
			m_Name += part;
		return true;
	}

	// All properties, or those the entity's last delta decoded.
	void Properties(const IBaseEntity& entity, bool onlyLastDelta)
	{
		const std::vector<std::string>& keys = NamesOf(entity);
		Key("props");
		m_Writer.StartObject();
		const std::span<const PropertyValue> values = entity.Values();
		const std::span<const PropertyStamp> stamps = entity.Stamps();
		// Set wherever there are values.
		const SendTable::FlatCodings* codings = entity.GetFlatCodings().get();
		for (size_t i = 0; i < values.size(); ++i)
		{
			// What the entity's last delta decoded: not a baseline's values,
			// which are stamped tick 0 too, nor those of an earlier delta of
			// the same tick.
			if (onlyLastDelta && (stamps[i].m_Delta == 0 || stamps[i].m_Delta != entity.m_Deltas))
				continue;
			if (!keys[i].empty())
				m_Writer.RawKey(keys[i]);
			else
			{
				// A long name, made for this line; its length is paid for by
				// the export's size.
				NameText(*entity.m_SendTable, i, SIZE_MAX);
				KeyText(m_Name);
			}
			Property(*codings->m_Definitions[i], values[i]);
		}
		m_Writer.EndObject();
	}

	void EntityLine(const Entity& entity, const char* action, bool props, bool onlyLastDelta)
	{
		Start();
		if (!Wants(ExportKind::Entity))
			return;
		if (!m_World)
			SetWorld(entity.m_World.lock().get());
		BeginTickLine(ExportKind::Entity);
		Key("index");
		m_Writer.Uint(entity.m_Index);
		Key("class");
		Text(entity.GetClassName());
		Key("serial");
		m_Writer.Uint(entity.m_Serial);
		Key("action");
		m_Writer.String(action, static_cast<rapidjson::SizeType>(std::strlen(action)));
		if (props)
			Properties(entity, onlyLastDelta);
		EndLine();
	}

	void TempEntityLine(const TempEntity& entity)
	{
		if (!m_World)
			SetWorld(entity.m_World.lock().get());
		BeginTickLine(ExportKind::TempEntity);
		Key("class");
		Text(entity.GetClassName());
		Key("delay");
		Float(static_cast<float>(entity.m_Delay) / 100.0f);
		Properties(entity, false);
		EndLine();
	}

	void GameEventLine(const GameEvent& event)
	{
		BeginTickLine(ExportKind::GameEvent);
		Key("name");
		Text(event.m_Declaration ? std::string_view(event.m_Declaration->m_Name) : std::string_view());
		Key("id");
		m_Writer.Int(event.m_Declaration ? event.m_Declaration->m_ID : -1);
		Key("keys");
		m_Writer.StartObject();
		event.ForEachByName([&](std::string_view name, const GameEvent::Value& value) {
			KeyText(name);
			switch (value.index())
			{
			case 0:
				m_Writer.Bool(std::get<bool>(value));
				break;
			case 1:
				m_Writer.Int(std::get<int32_t>(value));
				break;
			case 2:
				Float(std::get<float>(value));
				break;
			default:
				Text(std::get<std::string>(value));
				break;
			}
		});
		m_Writer.EndObject();
		EndLine();
	}

	void UserMessageLines(const NetUsrMsgMessage& message)
	{
		demomend::PayloadBytes(message.m_Data, m_Bytes);
		if (Wants(ExportKind::UserMessage))
		{
			BeginTickLine(ExportKind::UserMessage);
			Key("message_type");
			m_Writer.Uint(static_cast<unsigned>(message.m_Type));
			Key("bits");
			Unsigned(BitPayload::SizeInBits(message.m_Data));
			Key("data");
			static constexpr char Hex[] = "0123456789abcdef";
			m_Hex.clear();
			for (const std::byte byte : m_Bytes)
			{
				const auto b = std::to_integer<unsigned>(byte);
				m_Hex += Hex[b >> 4];
				m_Hex += Hex[b & 15];
			}
			m_Writer.String(m_Hex.data(), static_cast<rapidjson::SizeType>(m_Hex.size()));
			EndLine();
		}
		if (!Wants(ExportKind::Chat) || static_cast<uint8_t>(message.m_Type) != demomend::ChatUserMessageType)
			return;
		const std::optional<demomend::ChatLine> line = demomend::ChatLine::Parse(m_Bytes);
		if (!line)
			return;
		BeginTickLine(ExportKind::Chat);
		Key("client");
		m_Writer.Uint(line->m_Client);
		Key("kind");
		line->m_Kind ? Text(*line->m_Kind) : (void)m_Writer.Null();
		Key("sender");
		line->m_Sender ? Text(*line->m_Sender) : (void)m_Writer.Null();
		Key("text");
		Text(line->m_Text);
		EndLine();
	}

	void EntryLine(const StringTable& table, uint32_t index, const StringTableSlot& entry)
	{
		BeginTickLine(ExportKind::StringTableEntry);
		Key("table");
		Text(table.m_Name);
		Key("index");
		m_Writer.Uint(index);
		Key("name");
		Text(entry.m_String);
		Key("user_data_bits");
		const BitPosition size = UserDataSize(entry.m_UserData);
		Unsigned(size.m_Bytes * 8 + size.m_Bits);
		EndLine();
	}

	void PlayerLine(const PlayerInfo& player)
	{
		BeginTickLine(ExportKind::Player);
		Key("index");
		m_Writer.Uint(player.TableIndex());
		Key("user_id");
		m_Writer.Uint(player.UserID());
		Key("name");
		Text(player.Name());
		Key("guid");
		Text(player.GUID());
		Key("friends_id");
		m_Writer.Uint(player.FriendsID());
		Key("friends_name");
		Text(player.FriendsName());
		Key("fake_player");
		m_Writer.Bool(player.IsFakePlayer());
		Key("hltv");
		m_Writer.Bool(player.IsRelay());
		Key("newer_flag");
		m_Writer.Bool(player.NewerFlag());
		Key("custom_files");
		m_Writer.StartArray();
		for (uint32_t crc : player.CustomFileChecksums())
			m_Writer.Uint(crc);
		m_Writer.EndArray();
		Key("files_downloaded");
		m_Writer.Uint(player.FilesDownloaded());
		EndLine();
	}

	// The player of a changed "userinfo" entry, if the entry holds one that
	// changed since the players were last written.
	void PlayerLineIfChanged(const Players& players, uint32_t index)
	{
		if (const PlayerInfo* player = players.FindByTableIndex(index); player && player->Change() > m_PlayersSeen)
			PlayerLine(*player);
	}

	// The state of a table, kept by the table's slot in the world.
	TableState& StateOf(const std::shared_ptr<StringTable>& table, size_t slot)
	{
		if (m_Tables.size() <= slot)
			m_Tables.resize(slot + 1);
		TableState& state = m_Tables[slot];
		if (state.m_Table != table)
		{
			state = TableState{};
			state.m_Table = table;
			state.m_IsUserInfo = Players::IsPlayerTableName(table->m_Name);
		}
		return state;
	}

	// The world's slot of a table; past the slots for one that is in none.
	size_t SlotOf(const std::shared_ptr<StringTable>& table) const
	{
		if (m_World)
		{
			for (size_t slot = 0; slot < m_World->m_StringTables.size(); ++slot)
			{
				if (m_World->m_StringTables[slot] == table)
					return slot;
			}
		}
		return WorldState::MaxStringTables;
	}

	// Writes the entries of the table that changed since it was last looked
	// at: that were written, rewritten with other contents, or emptied.
	void ScanTable(const std::shared_ptr<StringTable>& table)
	{
		if (table && WantsTables())
			ScanTable(table, SlotOf(table));
	}

	void ScanTable(const std::shared_ptr<StringTable>& table, size_t slot)
	{
		TableState& state = StateOf(table, slot);
		if (state.m_Seen && state.m_Version == table->m_Version)
			return;
		const bool entries = Wants(ExportKind::StringTableEntry);
		if (!m_World)
			SetWorld(table->m_World.lock().get());
		const bool players = state.m_IsUserInfo && Wants(ExportKind::Player) && m_World;
		state.m_Seen = true;
		state.m_Version = table->m_Version;
		if (!entries && !players)
			return;

		// The players follow the table; a line for each that changed since
		// the players were last written, in the order of the entries.
		const Players* model = nullptr;
		if (players)
		{
			m_World->m_Players.Update(*m_World, *table);
			model = &m_World->m_Players;
		}
		if (!entries)
		{
			m_World->m_Budgets.m_ExportEntryComparisons.Charge(model->All().size());
			for (const PlayerInfo& player : model->All())
			{
				if (player.Change() > m_PlayersSeen)
					PlayerLine(player);
			}
			m_PlayersSeen = model->Changes();
			return;
		}

		if (m_World)
			m_World->m_Budgets.m_ExportEntryComparisons.Charge(table->m_Entries.size() + state.m_Entries.size());

		// Both lists are in index order; an index missing from either is an
		// empty entry there.
		static const StringTableSlot empty{};
		auto old = state.m_Entries.begin();
		auto now = table->m_Entries.begin();
		while (old != state.m_Entries.end() || now != table->m_Entries.end())
		{
			const bool inOld = old != state.m_Entries.end();
			const bool inNow = now != table->m_Entries.end();
			const uint32_t index = !inOld ? now->first : !inNow ? old->first : std::min(old->first, now->first);
			const bool hasOld = inOld && old->first == index;
			const bool hasNow = inNow && now->first == index;
			const StringTableSlot& entry = hasNow ? now->second : empty;

			bool changed;
			if (hasOld)
			{
				changed = old->second.m_String != entry.m_String || !SameBits(old->second.m_UserData, entry.m_UserData);
				if (!hasNow)
					old = state.m_Entries.erase(old);
				else
				{
					if (changed)
					{
						old->second.m_String = entry.m_String;
						old->second.m_UserData = entry.m_UserData;
					}
					++old;
				}
			}
			else
			{
				changed = !entry.m_String.empty() || UserDataSize(entry.m_UserData) != BitPosition();
				if (changed)
					state.m_Entries.emplace_hint(old, index, EntryState{ std::string(entry.m_String), entry.m_UserData });
			}
			if (hasNow)
				++now;

			if (!changed)
				continue;
			if (entries)
				EntryLine(*table, index, entry);
			if (model)
				PlayerLineIfChanged(*model, index);
		}
		if (model)
			m_PlayersSeen = model->Changes();
	}

	void ScanAllTables()
	{
		if (!m_World || !WantsTables())
			return;
		for (size_t i = 0; i < m_World->m_StringTableCount && i < m_World->m_StringTables.size(); ++i)
		{
			const std::shared_ptr<StringTable>& table = m_World->m_StringTables[i];
			if (!table)
				continue;
			// Most commands change no table: one look at its version.
			if (i < m_Tables.size() && m_Tables[i].m_Table == table && m_Tables[i].m_Seen &&
				m_Tables[i].m_Version == table->m_Version)
				continue;
			ScanTable(table, i);
		}
	}

	void SummaryLine()
	{
		BeginLine(ExportKind::Summary);
		Key("counts");
		m_Writer.StartObject();
		for (unsigned i = 0; i < ExportKindCount; ++i)
		{
			if (ExportKind(i) == ExportKind::Summary || !Wants(ExportKind(i)))
				continue;
			Key(ExportKindName(ExportKind(i)));
			Unsigned(m_Counts[i]);
		}
		m_Writer.EndObject();
		Key("repaired");
		m_Writer.Bool(!m_Repairs.empty());
		if (m_Salvaged)
		{
			Key("salvaged");
			m_Writer.Bool(true);
		}
		Key("added_baselines");
		m_Writer.StartArray();
		for (const RepairedBaseline& repair : m_Repairs)
		{
			m_Writer.StartObject();
			Key("tick");
			m_Writer.Int(repair.m_Tick);
			Key("class");
			m_Writer.Uint(repair.m_ClassIndex);
			Key("position");
			Unsigned(repair.m_Position);
			m_Writer.EndObject();
		}
		m_Writer.EndArray();
		EndLine();
	}
};

JsonLinesExporter::JsonLinesExporter(std::FILE* file, const DemoHeader& header, ExportKinds kinds)
	: m_Impl(std::make_unique<Impl>(file, header, kinds))
{
}

JsonLinesExporter::~JsonLinesExporter() = default;

void JsonLinesExporter::OnNetMessageApplied(const World& world, const std::shared_ptr<INetMessage>& message)
{
	if (message && message->GetType() == NetMessageType::SVC_USERMESSAGE &&
		(m_Impl->Wants(ExportKind::UserMessage) || m_Impl->Wants(ExportKind::Chat)))
	{
		m_Impl->Guarded([&] {
			m_Impl->SetWorld(world.get());
			m_Impl->Start();
			m_Impl->UserMessageLines(static_cast<const NetUsrMsgMessage&>(*message));
		});
		return;
	}
	if (!m_Impl->Wants(ExportKind::ServerInfo) || !message || message->GetType() != NetMessageType::SVC_SERVERINFO)
		return;
	m_Impl->Guarded([&] {
		m_Impl->SetWorld(world.get());
		m_Impl->Start();
		if (world && world->m_ServerInfo)
			m_Impl->ServerInfoLine(*world->m_ServerInfo);
	});
}

void JsonLinesExporter::OnEntityDeleted(const std::shared_ptr<Entity>& entity)
{
	m_Impl->Guarded([&] { m_Impl->EntityLine(*entity, "delete", false, false); });
}

void JsonLinesExporter::OnEntityUpdated(const std::shared_ptr<Entity>& entity)
{
	m_Impl->Guarded([&] { m_Impl->EntityLine(*entity, "update", true, true); });
}

void JsonLinesExporter::OnEntityEnteredPVS(const std::shared_ptr<Entity>& entity)
{
	m_Impl->Guarded([&] { m_Impl->EntityLine(*entity, "enter", true, false); });
}

void JsonLinesExporter::OnEntityLeftPVS(const std::shared_ptr<Entity>& entity)
{
	m_Impl->Guarded([&] { m_Impl->EntityLine(*entity, "leave", false, false); });
}

void JsonLinesExporter::OnTempEntity(const std::shared_ptr<TempEntity>& entity)
{
	m_Impl->Guarded([&] {
		m_Impl->Start();
		if (m_Impl->Wants(ExportKind::TempEntity))
			m_Impl->TempEntityLine(*entity);
	});
}

bool JsonLinesExporter::WantsTempEntities() const
{
	return !m_Impl->m_Failed && m_Impl->Wants(ExportKind::TempEntity);
}

void JsonLinesExporter::OnDemoTick(const World& world, int32_t)
{
	m_Impl->Guarded([&] {
		m_Impl->SetWorld(world.get());
		m_Impl->Start();
		// A dem_stringtables snapshot changes tables without telling: what it
		// changed shows here, before the next command applies anything.
		m_Impl->ScanAllTables();
	});
	// Every command tells its tick first: its lines begin here.
	m_Impl->m_CommandStart = m_Impl->m_Stream.Total();
	m_Impl->m_CountsAtCommandStart = m_Impl->m_Counts;
	++m_Impl->m_CommandsBegun;
}

void JsonLinesExporter::OnGameEvent(const World& world, const std::shared_ptr<GameEvent>& event)
{
	m_Impl->Guarded([&] {
		m_Impl->SetWorld(world.get());
		m_Impl->Start();
		if (m_Impl->Wants(ExportKind::GameEvent))
			m_Impl->GameEventLine(*event);
	});
}

void JsonLinesExporter::OnStringTableCreated(const std::shared_ptr<StringTable>& table)
{
	m_Impl->Guarded([&] {
		m_Impl->Start();
		m_Impl->ScanTable(table);
	});
}

void JsonLinesExporter::OnStringTableUpdated(const std::shared_ptr<StringTable>& table)
{
	m_Impl->Guarded([&] {
		m_Impl->Start();
		m_Impl->ScanTable(table);
	});
}

void JsonLinesExporter::OnServerClassesChanged(const World& world)
{
	m_Impl->Guarded([&] {
		m_Impl->SetWorld(world.get());
		m_Impl->Start();
		if (m_Impl->Wants(ExportKind::Classes) && world)
			m_Impl->ClassesLine(*world);
	});
}

void JsonLinesExporter::AddRepairedBaseline(int32_t tick, uint32_t classIndex, uint64_t position)
{
	m_Impl->m_Repairs.push_back({ tick, classIndex, position });
}

uint64_t JsonLinesExporter::CutBefore(uint64_t commandIndex)
{
	m_Impl->Guarded([&] { m_Impl->m_Stream.Flush(); });
	m_Impl->m_Salvaged = true;
	if (m_Impl->m_CommandsBegun <= commandIndex)
		return m_Impl->m_Stream.Total();
	// The command was applied in part: its lines go, and the world, which
	// holds that part, is not scanned again.
	m_Impl->m_CutInCommand = true;
	m_Impl->m_Counts = m_Impl->m_CountsAtCommandStart;
	return m_Impl->m_CommandStart;
}

bool JsonLinesExporter::Finish()
{
	m_Impl->Guarded([&] {
		m_Impl->Start();
		if (!m_Impl->m_CutInCommand)
			m_Impl->ScanAllTables();
		if (m_Impl->Wants(ExportKind::Summary))
			m_Impl->SummaryLine();
		m_Impl->m_Stream.Flush();
	});
	if (m_Impl->m_Failed)
		return false;
	errno = 0;
	const bool flushed = std::fflush(m_Impl->m_File) == 0;
	if (!flushed && m_Impl->m_Stream.m_Error == 0)
		m_Impl->m_Stream.m_Error = errno ? errno : EIO;
	return flushed && !std::ferror(m_Impl->m_File);
}

const std::string& JsonLinesExporter::GetFailure() const
{
	return m_Impl->m_Failure;
}

std::error_code JsonLinesExporter::GetWriteError() const
{
	const int error = m_Impl->m_Stream.m_Error;
	return error ? std::error_code(error, std::generic_category()) : std::error_code();
}
} // namespace demomend
