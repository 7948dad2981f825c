/*
 * Builds a small sample game and the demos and message streams made from it. The data tables are
 * decoded once into classes, and the entity deltas, baselines and temp entities look up their
 * property indexes there by name. A demo starts with the header, the data tables and the signon
 * messages; the packets after them refer to the classes, string table slots, entities and event
 * positions set up before. The order of tables, classes, string tables and events is therefore
 * part of the content, and moving one changes what later indexes mean.
 */
#include "SampleDemos.h"

#include "CommandBuilders.h"
#include "DataTablesBuilder.h"
#include "EntityBuilder.h"
#include "PacketBuilder.h"
#include "StringTableBuilder.h"

#include "net/NetServerInfoMessage.h"
#include "net/NetSignonStateMessage.h"
#include "net/NetTickMessage.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "world/NetGameEventListMessage.h"
#include "world/NetGameEventMessage.h"
#include "world/NetPacketEntitiesMessage.h"
#include "world/NetTempEntitiesMessage.h"
#include "world/UserInfo.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace demomend;

namespace demobuilder
{
	namespace
	{
		// The messages that create the "instancebaseline" and "userinfo" tables and those that
		// update them are given the same sizes from here, so that both sides agree on the table
		// they describe.
		constexpr uint32_t BaselineTableSize = 256;
		constexpr uint32_t UserInfoTableSize = 64;
		constexpr uint32_t DownloadablesTableSize = 512;

		template<typename T>
		std::shared_ptr<T> Make()
		{
			return std::make_shared<T>();
		}

		template<size_t N>
		void SetText(char (&field)[N], const char* text)
		{
			// Clears the whole field, as all of it belongs to the record, and the copy stops at N
			// - 1 so that a terminating zero is left. Longer text is cut without an error.
			std::memset(field, 0, N);
			std::strncpy(field, text, N - 1);
		}

		std::vector<uint8_t> AsUint8(const std::vector<std::byte>& bytes)
		{
			std::vector<uint8_t> out(bytes.size());
			// An empty vector may return a null data pointer, which memcpy must not be given even
			// for zero bytes.
			if (!bytes.empty())
				std::memcpy(out.data(), bytes.data(), bytes.size());
			return out;
		}

		// The user data of a "userinfo" entry.
		std::vector<uint8_t> Player(const char* name, uint32_t userId, const char* guid, bool fake)
		{
			UserInfo info;
			SetText(info.m_Name, name);
			info.m_UserID = userId;
			SetText(info.m_GUID, guid);
			// Derived from the user ID so that players with different IDs differ here too: user 2
			// gets 14, user 3 gets 21.
			info.m_FriendsID = userId * 7;
			SetText(info.m_FriendsName, name);
			info.m_IsFakePlayer = fake;
			info.m_CustomFiles[0] = 0xDEADBEEF;
			info.m_FilesDownloaded = 1;
			BitIOWriter writer;
			info.WriteElement(writer);
			return AsUint8(WrittenBytes(writer));
		}

		// The sample classes as the pass sees them, linked and flattened.
		const std::vector<std::shared_ptr<ServerClass>>& Classes()
		{
			// Decoded on the first call and kept for the life of the program, so the returned
			// reference stays valid and the many lookups by Set don't decode the tables again.
			static const std::vector<std::shared_ptr<ServerClass>> classes =
				EntityBuilder::DecodedClasses(*SampleGameTables());
			return classes;
		}

		// The values are positions in Classes() and also the class IDs in SampleGameTables, in the
		// class info of the signon and in the names of the baseline entries. A new class has to be
		// added in all of these places.
		enum SampleClass : uint32_t
		{
			BaseEntityClass = 0,
			PlayerClass = 1,
			EffectClass = 2,
			LocalInfoClass = 3,
		};

		// A change of the class's flattened property of that name.
		PropertyChange Set(uint32_t classIndex, const std::string& name, BuiltValue value)
		{
			// The index is valid for this class only, since the same name can have another index
			// in another class. If a name occurs twice in the flattened list, the first one is
			// taken. A name that the class lacks throws, which includes one removed by an exclude,
			// such as "m_flElasticity" for the player.
			const auto& properties = Classes().at(classIndex)->m_DataTable->m_FlatProperties;
			for (uint32_t i = 0; i < properties.size(); ++i)
			{
				if (properties[i]->m_Name == name)
					return { i, std::move(value) };
			}
			throw std::logic_error("sample class " + std::to_string(classIndex) + " has no property " + name);
		}

		// Changes in ascending property index order, as a delta lists them.
		std::vector<PropertyChange> Sorted(std::vector<PropertyChange> changes)
		{
			// Flattening may put properties in another order than the tables declare them, so
			// callers list changes in any order and sort them here. The sort is not stable: two
			// changes of one property would end up in no defined order.
			std::sort(changes.begin(), changes.end(),
				[](const PropertyChange& a, const PropertyChange& b) { return a.m_Index < b.m_Index; });
			return changes;
		}

		std::vector<uint8_t> Baseline(uint32_t classIndex, std::vector<PropertyChange> changes)
		{
			// The static baseline of a class is coded like an entity's delta. An empty list of
			// changes is allowed and gives a delta that sets nothing, as for the local info class.
			return EntityBuilder::Bytes(EntityBuilder::Delta(*Classes().at(classIndex), Sorted(std::move(changes))));
		}

		// The entry names are class IDs in decimal. "2" is left out here and arrives with the
		// string table update in the second packet of SamplePacketMessages.
		std::vector<StringTableBuilder::Entry> BaselineEntries()
		{
			// The effect class has no static baseline, so a snapshot of these
			// entries gets repaired.
			return {
				{ "0", Baseline(BaseEntityClass, { Set(BaseEntityClass, "m_nModelIndex", BuiltValue::Int(12)),
												   Set(BaseEntityClass, "m_iTeamNum", BuiltValue::Int(-3)) }) },
				{ "1", Baseline(PlayerClass, { Set(PlayerClass, "m_iHealth", BuiltValue::Int(100)),
											   Set(PlayerClass, "m_iName", BuiltValue::String("player")) }) },
				{ "3", Baseline(LocalInfoClass, {}) },
			};
		}

		std::shared_ptr<NetPacketEntitiesMessage> FullEntityUpdate()
		{
			// m_DeltaFrom is not set, which makes this a full update that needs no earlier one.
			// DeltaEntityUpdate builds on the entities that enter here.
			PacketEntitiesHeader header;
			header.m_MaxEntries = 64;
			header.m_UpdateBaseline = true;
			// Three of at most 15 elements, so the count is less than the maximum; 1023 is the
			// largest value of a 10-bit unsigned element.
			const BuiltValue ammo = BuiltValue::Array({ BuiltValue::Int(30), BuiltValue::Int(0), BuiltValue::Int(1023) });
			// The changes go through the different float codings: Coord, the three CoordMP forms,
			// Normal, NoScale and quantised. The step from entity 2 to entity 20 is too large for
			// the shortest index form, which ends at 15. Entity 20 enters without changes.
			return EntityBuilder::PacketEntities(Classes(),
				{
					EntityUpdate::Enter(1, PlayerClass, 5,
						Sorted({ Set(PlayerClass, "m_iHealth", BuiltValue::Int(99)), Set(PlayerClass, "m_iAmmo", ammo),
							Set(PlayerClass, "m_vecAngles", BuiltValue::Vector(10.5f, -90.0f, 0.25f)),
							Set(PlayerClass, "m_vecOrigin", BuiltValue::Vector(100.0f, -2000.5f, 3.0f)),
							Set(PlayerClass, "m_flFallVelocity", BuiltValue::Float(-300.0f)),
							Set(PlayerClass, "m_vecViewOffset", BuiltValue::Vector(0.0f, 0.0f, 64.0f)),
							Set(PlayerClass, "m_flNormal", BuiltValue::Float(-0.5f)),
							Set(PlayerClass, "m_nTickBase", BuiltValue::Int(123456)),
							Set(PlayerClass, "m_flCoordLow", BuiltValue::Float(-12.5f)),
							Set(PlayerClass, "m_flCoordInt", BuiltValue::Float(77.0f)) })),
					EntityUpdate::Enter(2, BaseEntityClass, 7,
						Sorted({ Set(BaseEntityClass, "m_vecVelocity", BuiltValue::VectorXY(-20.0f, 30.0f)),
							Set(BaseEntityClass, "m_flSimulationTime", BuiltValue::Float(12.0f)),
							Set(BaseEntityClass, "m_flElasticity", BuiltValue::Float(0.75f)),
							Set(BaseEntityClass, "m_iName", BuiltValue::String("door")) })),
					EntityUpdate::Enter(20, LocalInfoClass, 1, {}),
				},
				header);
		}

		std::shared_ptr<NetPacketEntitiesMessage> DeltaEntityUpdate()
		{
			PacketEntitiesHeader header;
			header.m_MaxEntries = 64;
			// The tick that the first sample packet gives in its net_Tick message. This update
			// must come after that packet, since entities 1, 2 and 20 have to exist already.
			header.m_DeltaFrom = 1000;
			header.m_Baseline = BaselineIndex::Baseline1;
			header.m_Deletions = { 9, 30 };
			// One update of each kind, in ascending entity order: 1 changes, 2 leaves, 3 enters
			// with no changes of its own and 20 is deleted. The deletions in the header are a
			// separate list, of entities that did not enter in FullEntityUpdate.
			return EntityBuilder::PacketEntities(Classes(),
				{
					EntityUpdate::Delta(1, PlayerClass, { Set(PlayerClass, "m_iHealth", BuiltValue::Int(42)) }),
					EntityUpdate::Leave(2),
					EntityUpdate::Enter(3, BaseEntityClass, 8, {}),
					EntityUpdate::Delete(20),
				},
				header);
		}

		std::shared_ptr<NetTempEntitiesMessage> TempEntities()
		{
			// A continued record names no class and takes that of the record before it, so this
			// one has to come directly after a record of the effect class. Its property index
			// would mean something else in another class.
			TempEntityRecord delayed = TempEntityRecord::Continue({ Set(EffectClass, "m_nType", BuiltValue::Int(3)) });
			delayed.m_Delay = 20;
			// With x and y at 0.8 the sum of squares is 1.28, which leaves nothing for z. The
			// -0.0f matters, because only the sign bit of z is written. The third record begins
			// anew because the class changes.
			return EntityBuilder::TempEntities(Classes(),
				{
					// x and y of the normal pass the unit circle, as the game's
					// rounding of them can: z is 0, here with its sign bit set.
					TempEntityRecord::Begin(EffectClass,
						Sorted({ Set(EffectClass, "m_vecPos", BuiltValue::Vector(1.0f, 2.0f, -3.5f)),
							Set(EffectClass, "m_nType", BuiltValue::Int(1)),
							Set(EffectClass, "m_vecNormal", BuiltValue::Vector(0.8f, 0.8f, -0.0f)) })),
					delayed,
					TempEntityRecord::Begin(BaseEntityClass, { Set(BaseEntityClass, "m_iTeamNum", BuiltValue::Int(2)) }),
				});
		}

		std::vector<StringTableBuilder::Entry> UserInfoEntries()
		{
			// The first two entries take indexes 0 and 1, while the bot is placed at 5 and leaves
			// a gap. The player entities in MatchDemo, 1, 2 and 6, are these indexes plus one.
			return { { "player1", Player("Alice", 2, "GUID:0:1:1001", false) },
				{ "player2", Player("Bob", 3, "GUID:0:0:2002", false) },
				{ "bot", Player("Botty", 4, "BOT", true), 5 } };
		}

		std::shared_ptr<NetGameEventMessage> Event(unsigned index, const std::map<std::string, GameEvent::Value>& values)
		{
			// `index` is the position in this list, not m_ID: "server_spawn" is 2 here although
			// its ID is 7. A position past the end throws.
			const std::vector<GameEventDeclaration> declarations = SampleGameEvents();
			auto event = Make<NetGameEventMessage>();
			event->m_Data = PacketBuilder::GameEventPayload(index, declarations.at(index), values);
			return event;
		}

		std::shared_ptr<NetTickMessage> Tick(uint32_t tick)
		{
			// This is the server's tick, which runs from 1000 in the samples, while the demo
			// commands around the messages count their own ticks from 4.
			auto message = Make<NetTickMessage>();
			message->m_Tick = tick;
			message->m_HostFrameTime = 0.015f;
			message->m_HostFrameTimeStdDev = 0.001f;
			return message;
		}
	}

	std::vector<std::byte> WrittenBytes(const BitIOWriter& writer)
	{
		BitIOWriter copy = writer;
		// The size is read in whole bytes below, so without padding the bits of an unfinished last
		// byte would be lost. The padding is done on a copy because the writer is const.
		copy.PadToByte();
		const BitPosition size = copy.Size();
		// The writer's content need not begin at the first byte of the shared buffer, so its start
		// is added.
		const std::byte* data = copy.GetSharedData()->m_Data + copy.StartPosition().m_Bytes;
		return std::vector<std::byte>(data, data + size.m_Bytes);
	}

	std::shared_ptr<DemoDataTablesCommand> SampleGameTables(uint32_t tick)
	{
		// Between them the tables use each property type and float coding that PropertyEncoder
		// writes. Tables are referred to by name, so a renamed table must be changed in the
		// references, the excludes and the class list alike.
		DataTablesBuilder b;
		b.Table(SendTableBuilder("DT_BaseEntity")
					.Vector("m_vecOrigin", 0, 0, 0, SendPropFlags::Coord)
					.VectorXY("m_vecVelocity", 12, -2048, 2048)
					.Int("m_nModelIndex", 11, SendPropFlags::Unsigned)
					.Int("m_iTeamNum", 6)
					.Float("m_flSimulationTime", 8, 0, 256, SendPropFlags::ChangesOften)
					.Float("m_flElasticity", 0, 0, 0, SendPropFlags::NoScale)
					.String("m_iName"));
		// Used twice: embedded in the player's table and as the whole table of class 3. A change
		// here therefore alters the property indexes of both classes.
		b.Table(SendTableBuilder("DT_Local")
					.Int("m_nTickBase", 32, SendPropFlags::VarInt)
					.Float("m_flFallVelocity", 17, -4096, 4096, SendPropFlags::RoundDown)
					.Vector("m_vecViewOffset", 10, -128, 128, SendPropFlags::RoundUp)
					.Float("m_flNormal", 12, -1, 1, SendPropFlags::Normal));
		// The player takes over the base entity's properties except "m_flElasticity", which the
		// exclude at the end removes. The array has a definition of its own for its elements,
		// whose flags and 10 bits are used for each element.
		b.Table(SendTableBuilder("DT_Player")
					.DataTable("baseclass", "DT_BaseEntity")
					.DataTable("localdata", "DT_Local", SendPropFlags::Collapsible)
					.Int("m_iHealth", 10, SendPropFlags::Unsigned | SendPropFlags::ChangesOften)
					.Array("m_iAmmo", 15, MakeProp(SendPropType::Int, "000", SendPropFlags::Unsigned, 10))
					.Vector("m_vecAngles", 0, 0, 0, SendPropFlags::CoordMP)
					.Float("m_flCoordLow", 0, 0, 0, SendPropFlags::CoordMPLowPrecision)
					.Float("m_flCoordInt", 0, 0, 0, SendPropFlags::CoordMPIntegral)
					.Exclude("m_flElasticity", "DT_BaseEntity"));
		b.Table(SendTableBuilder("DT_TEEffect")
					.Vector("m_vecPos", 0, 0, 0, SendPropFlags::Coord)
					.Int("m_nType", 4)
					.Vector("m_vecNormal", 0, 0, 0, SendPropFlags::Normal));
		// The IDs run from 0 without gaps and match SampleClass. The signon messages repeat the
		// same IDs and names, and give the count of 4 in m_MaxClasses.
		b.Class(0, "CBaseEntity", "DT_BaseEntity");
		b.Class(1, "CPlayer", "DT_Player");
		b.Class(2, "CTEEffect", "DT_TEEffect");
		b.Class(3, "CLocalInfo", "DT_Local");
		return b.Build(tick);
	}

	std::vector<GameEventDeclaration> SampleGameEvents()
	{
		// Event() picks declarations by their position here, so new ones belong at the end. The
		// IDs 1, 2 and 7 differ from the positions 0, 1 and 2, so mixing up the two shows. The
		// keys use each type that GameEventPayload can write, and the last event has no keys,
		// which leaves its payload with the 9-bit index alone.
		return {
			{ .m_ID = 1,
				.m_Name = "player_death",
				.m_Keys = { { "userid", GameEventDataType::Short }, { "attacker", GameEventDataType::Short },
					{ "headshot", GameEventDataType::Bool }, { "weapon", GameEventDataType::String } } },
			{ .m_ID = 2,
				.m_Name = "round_end",
				.m_Keys = { { "winner", GameEventDataType::Byte }, { "time", GameEventDataType::Float },
					{ "score", GameEventDataType::Long }, { "reason", GameEventDataType::String } } },
			{ .m_ID = 7, .m_Name = "server_spawn", .m_Keys = {} },
		};
	}

	SampleMessages MakeSampleMessages()
	{
		// Each call makes new objects, so a caller may change its messages without affecting those
		// of another call.
		SampleMessages m;
		m.m_SetConVar = Make<NetSetConVarMessage>();
		m.m_SetConVar->m_ConVars = { { "mp_limit", "30" }, { "sv_gravity", "800" } };
		m.m_VoiceInit = Make<NetVoiceInitMessage>();
		m.m_VoiceInit->m_Codec = "speex";
		m.m_VoiceInit->m_Quality = 5;
		m.m_VoiceInit->m_SampleRate = 11025;

		m.m_Sound = Make<NetSoundMessage>();
		m.m_Sound->m_NumSounds = 2;
		// 13 + 3 bits make two full bytes here. The payloads of the user message (9 bits) and the
		// entity message (2 bits) end inside a byte, so a length counted in bytes would not
		// describe them.
		m.m_Sound->m_Data = PacketBuilder::Payload({ { 0x1234, 13 }, { 0x5, 3 } });
		m.m_VoiceData = Make<NetVoiceDataMessage>();
		m.m_VoiceData->m_Client = 4;
		m.m_VoiceData->m_Data = PacketBuilder::Payload({ { 0xFFFFFF, 24 } });
		m.m_SetView = Make<NetSetViewMessage>();
		m.m_SetView->m_ViewEntity = 3;
		m.m_FixAngle = Make<NetFixAngleMessage>();
		m.m_FixAngle->m_Relative = true;
		m.m_FixAngle->m_Angles = { 90.0f, 180.0f, 0.0f };
		m.m_CrosshairAngle = Make<NetCrosshairAngleMessage>();
		m.m_CrosshairAngle->m_Angles = { 45.0f, 0.0f, 0.0f };
		m.m_BspDecal = Make<NetBspDecalMessage>();
		m.m_BspDecal->m_Position = { 1.0f, 0.0f, -2.5f };
		m.m_BspDecal->m_DecalTextureIndex = 8;
		m.m_BspDecal->m_EntIndex = 12;
		m.m_BspDecal->m_ModelIndex = 30;
		m.m_BspDecal->m_LowPriority = true;
		m.m_UsrMsg = Make<NetUsrMsgMessage>();
		m.m_UsrMsg->m_Type = UserMessageType(5);
		m.m_UsrMsg->m_Data = PacketBuilder::Payload({ { 0xAB, 8 }, { 1, 1 } });
		m.m_EntityMessage = Make<NetEntityMessage>();
		m.m_EntityMessage->m_EntityIndex = 12;
		m.m_EntityMessage->m_ClassID = 1;
		m.m_EntityMessage->m_Data = PacketBuilder::Payload({ { 0, 2 } });

		m.m_StringCmd = Make<NetStringCmdMessage>();
		m.m_StringCmd->m_Command = "say hello world\n";
		m.m_SetPause = Make<NetSetPauseMessage>();
		m.m_SetPause->m_Paused = true;
		m.m_Print = Make<NetPrintMessage>();
		m.m_Print->m_Message = "round over\n";
		m.m_File = Make<NetFileMessage>();
		m.m_File->m_TransferID = 3;
		m.m_File->m_FileName = "logo.dat";
		m.m_File->m_Status = FileStatus(1);
		m.m_GetCvarValue = Make<NetGetCvarValueMessage>();
		m.m_GetCvarValue->m_Cookie = -7;
		m.m_GetCvarValue->m_CvarName = "rate";
		m.m_Prefetch = Make<NetPrefetchMessage>();
		m.m_Prefetch->m_SoundIndex = 42;
		return m;
	}

	NetMessageList SampleSignonMessages()
	{
		auto info = Make<NetServerInfoMessage>();
		info->m_Protocol = 24;
		// The signon state messages, here and in the packets, carry the same 3 in m_Count. Change
		// them together.
		info->m_ServerCount = 3;
		info->m_IsDedicated = true;
		info->m_MaxClasses = 4;
		info->m_MaxClients = 16;
		info->m_Platform = 'l';
		// Exactly 1/64 of a second, which a float holds without rounding.
		info->m_TickInterval = 0.015625f;
		info->m_GameDirectory = "game";
		info->m_MapName = "arena";
		info->m_SkyName = "sky_day";
		info->m_Hostname = "server";

		auto classInfo = MakeClassInfo({ { 0, "CBaseEntity", "DT_BaseEntity" }, { 1, "CPlayer", "DT_Player" },
			{ 2, "CTEEffect", "DT_TEEffect" }, { 3, "CLocalInfo", "DT_Local" } });

		auto connected = Make<NetSignonStateMessage>();
		connected->m_State = ConnectionState(2);
		connected->m_Count = 3;

		// Entity decoding looks for static baselines in slot 5.
		auto downloadables = StringTableBuilder::CreateMessage("downloadables", DownloadablesTableSize,
			{ { "maps/arena.bsp" }, { "maps/arena.nav" }, { "materials/logo.vtf", { 1, 2, 3 }, 40 } },
			StringTableBuilder::FixedSize{ 1, 3 });
		downloadables->m_ColonPrefixed = true;
		auto models = StringTableBuilder::CreateMessage("modelprecache", 128, { { "" }, { "models/player.mdl" } });
		auto generic = StringTableBuilder::CreateMessage("genericprecache", 32, {});
		// The same name stands at index 0 and again at index 9, so entries of this table can be
		// told apart by index but not by name.
		auto sounds = StringTableBuilder::CreateMessage(
			"soundprecache", 128, { { "player/step1.wav" }, { "player/step2.wav" }, { "player/step1.wav", {}, 9 } });
		auto decals = StringTableBuilder::CreateMessage("decalprecache", 16, { { "decals/blood1" } });
		auto baselines = StringTableBuilder::CreateMessage("instancebaseline", BaselineTableSize, BaselineEntries());
		auto lights = StringTableBuilder::CreateMessage("lightstyles", 64, { { "m" }, { "mmnmmommommnonmmonqnmmo" } });
		auto users = StringTableBuilder::CreateMessage("userinfo", UserInfoTableSize, UserInfoEntries());

		auto list = Make<NetGameEventListMessage>();
		list->m_Declarations = SampleGameEvents();
		list->m_BitCount = 400;

		auto spawned = Make<NetSignonStateMessage>();
		spawned->m_State = ConnectionState(5);
		spawned->m_Count = 3;

		const SampleMessages m = MakeSampleMessages();
		// String tables get their slots in the order of their creation, so this list puts
		// "instancebaseline" in slot 5 and "userinfo" in slot 7. The later updates address tables
		// by slot number, and a table added before these two would send the updates to the wrong
		// one.
		return { info, classInfo, connected, downloadables, models, generic, sounds, decals, baselines, lights, users,
			list, m.m_SetConVar, m.m_VoiceInit, nullptr, spawned };
	}

	std::vector<NetMessageList> SamplePacketMessages()
	{
		// The three packets belong together and must be applied in order after the signon: the
		// second changes entities that the first brings in, and its delta names the first one's
		// tick, 1000.
		std::vector<NetMessageList> packets;
		const SampleMessages m = MakeSampleMessages();

		auto reliable = Make<NetSoundMessage>();
		reliable->m_Reliable = true;
		reliable->m_NumSounds = 1;
		reliable->m_Data = PacketBuilder::Payload({ { 0x3F, 7 } });
		packets.push_back({ Tick(1000), m.m_Sound, reliable, m.m_VoiceData, m.m_SetView, m.m_FixAngle,
			m.m_CrosshairAngle, m.m_BspDecal, FullEntityUpdate() });

		// The attacker is negative to show how a sign passes through a 16-bit field: -3 is written
		// as 0xFFFD.
		auto death = Event(0, { { "userid", int32_t(2) }, { "attacker", int32_t(-3) }, { "headshot", true },
								  { "weapon", std::string("knife") } });
		// Each value needs the type its key is coded from: "time" must be a float, as an integer
		// would throw. The score of -100000 becomes 0xFFFE7960 in 32 bits.
		auto round = Event(1, { { "winner", int32_t(2) }, { "time", 93.5f }, { "score", int32_t(-100000) },
								  { "reason", std::string("") } });
		auto spawn = Event(2, {});
		// Index 7 is unused so far, so this adds a player rather than changing one.
		auto updateUsers = StringTableBuilder::UpdateMessage(UserInfoSlot, UserInfoTableSize,
			{ { "player3", Player("Carol", 6, "GUID:0:1:3003", false), 7 } });
		// Adds the baseline that BaselineEntries leaves out, at index 3, the first free one after
		// its three entries.
		auto updateBaselines = StringTableBuilder::UpdateMessage(InstanceBaselineSlot, BaselineTableSize,
			{ { "2", Baseline(EffectClass, { Set(EffectClass, "m_nType", BuiltValue::Int(0)) }), 3 } });
		packets.push_back({ Tick(1001), m.m_UsrMsg, m.m_EntityMessage, death, round, spawn, updateUsers, updateBaselines,
			DeltaEntityUpdate(), TempEntities() });

		auto convar = Make<NetSetConVarMessage>();
		convar->m_ConVars = { { "mp_limit", "40" } };
		auto signon = Make<NetSignonStateMessage>();
		signon->m_State = ConnectionState(6);
		signon->m_Count = 3;
		// The 4 is the number of sample classes again. The empty pointer puts a NET_NOOP between
		// other messages, where the signon list has one near its end.
		packets.push_back({ Tick(1002), m.m_StringCmd, m.m_SetPause, m.m_Print, m.m_File, m.m_GetCvarValue, m.m_Prefetch,
			convar, signon, nullptr,
			MakeOmittedClassInfo(4) });

		return packets;
	}

	namespace
	{
		// A packet or signon command around a message stream given as bits,
		// for messages in layouts the library's writers never produce.
		void AppendRawPacket(DemoBuilder& demo, DemoCommandType type, uint32_t tick, const BitIOWriter& stream)
		{
			BitIOWriter block = stream;
			block.PadToByte();
			std::vector<std::byte> bytes = WrittenBytes(block);
			// The library writes a command without messages, which provides everything that comes
			// before the block. Only the length then has to be replaced and the block appended.
			DemoBuilder empty;
			empty.Command(*PacketBuilder::MakeCommand(type, tick, {}));
			std::vector<std::byte> command = empty.Bytes();
			// The empty command ends with its 32-bit block length, 0.
			const uint32_t length = static_cast<uint32_t>(bytes.size());
			// The length is stored with the lowest byte first: 300 bytes give 2C 01 00 00.
			for (size_t i = 0; i < 4; ++i)
				command[command.size() - 4 + i] = static_cast<std::byte>(length >> (8 * i));
			demo.Raw(command).Raw(bytes);
		}

		// A message stream of one message: its 6-bit type, then its body.
		BitIOWriter RawMessage(NetMessageType type, const BitIOWriter& body)
		{
			BitIOWriter stream;
			stream.Write(type, 6);
			BitIOReader bits = StringTableBuilder::Contents(body);
			// Copies exactly the bits of the body, without padding, because a message starts right
			// after the 6 bits of the type and not at a byte boundary.
			stream.WriteFrom(bits, body.Size());
			return stream;
		}
	}

	void AppendSampleWorld(DemoBuilder& demo)
	{
		// The data tables go first, as the signon's baselines are coded against the classes they
		// define. The caller writes the demo header before this.
		demo.Command(*SampleGameTables(0));
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_signon, 0, SampleSignonMessages()));
	}

	std::vector<std::byte> EveryKindDemo()
	{
		DemoBuilder demo;
		demo.Header();
		AppendSampleWorld(demo);
		demo.Command(MakeSyncTick(1));
		demo.Command(MakeConsoleCommand(1, "echo hello"));
		demo.Command(MakeUserCommand(2, 1, ToBytes({ 0x01, 0x02, 0x00, 0xff })));

		// A table created from an uncompressed block, which is written back
		// compressed.
		AppendRawPacket(demo, DemoCommandType::dem_signon, 2,
			RawMessage(NetMessageType::SVC_CREATESTRINGTABLE,
				StringTableBuilder::CreateMessageBody("dynamicmodels", 32,
					{ { "models/crate.mdl", { 9, 8, 7 } }, { "models/barrel.mdl" } }, false)));

		// Written by the library's own command, in contrast to the snapshot after it, which is put
		// together by hand.
		auto snapshot = StringTableBuilder::Snapshot(
			3, { { "instancebaseline", BaselineEntries() }, { "userinfo", UserInfoEntries() } });
		demo.Command(*snapshot);

		// A snapshot as the stream may hold it: client-side entries, tables
		// out of name order, spare bytes after the last table.
		demo.TypeByte(static_cast<uint8_t>(DemoCommandType::dem_stringtables));
		// The body starts with the tick, 3, since the type byte has been written separately. The
		// first table has a list of client-side entries and the second has none; the last argument
		// is the number of spare bytes.
		const BitIOWriter raw = StringTableBuilder::SnapshotBody(3,
			{ { "userinfo", UserInfoEntries(), std::vector<StringTableBuilder::Entry>{ { "local", Player("Dave", 8, "GUID:0:0:4004", false) } } },
				{ "instancebaseline", BaselineEntries(), std::nullopt } },
			2);
		demo.Raw(WrittenBytes(raw));

		// The three sample packets get ticks 4 to 6, the packet without messages 7 and the console
		// command 8.
		uint32_t tick = 4;
		for (const NetMessageList& messages : SamplePacketMessages())
			demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, tick++, messages));
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, tick++, {}));
		demo.Command(MakeConsoleCommand(tick, "disconnect"));
		demo.Stop();
		return demo.Bytes();
	}

	std::shared_ptr<NetUsrMsgMessage> UserMessage(uint8_t type, const std::vector<uint8_t>& body)
	{
		// Each byte becomes 8 bits, so an empty body gives a payload of no bits.
		BitIOWriter bits;
		for (const uint8_t byte : body)
			bits.WriteUBits(byte, 8);
		auto message = Make<NetUsrMsgMessage>();
		message->m_Type = UserMessageType(type);
		message->m_Data = PacketBuilder::Payload(bits);
		return message;
	}

	std::shared_ptr<NetUsrMsgMessage> ChatMessage(uint8_t client, bool chat, const std::vector<std::string>& strings)
	{
		// Client byte, chat flag byte, then each string with a terminating zero: client 1, chat
		// and "hi" give 01 01 68 69 00. An empty string still adds its zero, so the strings after
		// it keep their places.
		std::vector<uint8_t> body = { client, uint8_t(chat ? 1 : 0) };
		for (const std::string& text : strings)
		{
			body.insert(body.end(), text.begin(), text.end());
			body.push_back(0);
		}
		return UserMessage(4, body);
	}

	std::vector<std::byte> MatchDemo()
	{
		DemoBuilder demo;
		demo.Header();
		AppendSampleWorld(demo);
		demo.Command(MakeSyncTick(1));

		auto at = [](float x, float y) { return BuiltValue::Vector(x, y, 0.0f); };
		auto origin = [&](float x, float y) { return Set(PlayerClass, "m_vecOrigin", at(x, y)); };
		auto health = [](int32_t value) { return Set(PlayerClass, "m_iHealth", BuiltValue::Int(value)); };
		// `from` has to be the server tick of an earlier packet. The packets below form a chain:
		// 1001 builds on 1000, and 1002 on 1001.
		auto delta = [](int32_t from, std::vector<EntityUpdate> updates) {
			PacketEntitiesHeader header;
			header.m_MaxEntries = 64;
			header.m_DeltaFrom = from;
			return EntityBuilder::PacketEntities(Classes(), std::move(updates), header);
		};
		// Both numbers are user IDs from the "userinfo" table, not entity indexes: Alice is entity
		// 1 but user 2.
		auto death = [](int32_t victim, int32_t attacker, const char* weapon) {
			return Event(0, { { "userid", victim }, { "attacker", attacker }, { "headshot", false },
								{ "weapon", std::string(weapon) } });
		};

		PacketEntitiesHeader full;
		full.m_MaxEntries = 64;
		// In the deaths, Alice (2) kills Bob (3), the bot (4) kills Alice, and the bot dies to
		// attacker 0, which is no player's ID. The chat message gives client 1, Alice's entity
		// index. The last packet changes the players only after those events: Bob's entry at index
		// 1 keeps user ID 3 but gets the name Robert, Dana is added at index 3, and the bot's
		// entry at index 5 loses its data. Names looked up for the earlier events must therefore
		// come from the table as it was then.
		const std::vector<NetMessageList> packets = {
			{ Tick(1000),
				EntityBuilder::PacketEntities(Classes(),
					{ EntityUpdate::Enter(1, PlayerClass, 1, Sorted({ origin(10, 20), health(100) })),
						EntityUpdate::Enter(2, PlayerClass, 2, Sorted({ origin(-50, 5), health(100) })),
						EntityUpdate::Enter(6, PlayerClass, 3, Sorted({ origin(0, 0), health(100) })) },
					full) },
			{ Tick(1001), delta(1000, { EntityUpdate::Delta(1, PlayerClass, { origin(12, 24) }) }),
				ChatMessage(1, true, { "Msg_Public", "Alice", "\x03gl\x01 hf", "", "" }), UserMessage(12, { 7, 8, 9 }),
				death(3, 2, "knife") },
			{ Tick(1002),
				delta(1001,
					{ EntityUpdate::Delta(1, PlayerClass, { health(40) }),
						EntityUpdate::Delta(6, PlayerClass, { origin(1, -1) }) }),
				ChatMessage(0, false, { "\x01\x04Round over:\x01 Alice wins" }), death(2, 4, "rifle"),
				death(4, 0, "world") },
			{ Tick(1003),
				StringTableBuilder::UpdateMessage(UserInfoSlot, UserInfoTableSize,
					{ { "player2", Player("Robert", 3, "GUID:0:0:2002", false), 1 },
						{ "player4", Player("Dana", 5, "GUID:0:1:5005", false), 3 }, { "bot", {}, 5 } }) },
		};
		uint32_t tick = 4;
		for (const NetMessageList& messages : packets)
			demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, tick++, messages));
		demo.Stop();
		return demo.Bytes();
	}

	std::vector<std::pair<std::string, std::vector<std::byte>>> SampleMessageStreams()
	{
		std::vector<std::pair<std::string, std::vector<std::byte>>> streams;
		// Counts on through all three loops, so the number alone tells the streams apart: the
		// packets are 0 to 2 and the first single message is "message3".
		int n = 0;
		for (const NetMessageList& messages : SamplePacketMessages())
			streams.emplace_back("packet" + std::to_string(n++), WrittenBytes(PacketBuilder::EncodeMessages(messages)));
		// Each message on its own as well, so that every kind starts a stream.
		for (const NetMessageList& messages : SamplePacketMessages())
		{
			for (const auto& message : messages)
			{
				// An empty pointer is a NET_NOOP without content, so it gets no stream of its own;
				// it is still part of the third packet's stream.
				if (!message)
					continue;
				streams.emplace_back("message" + std::to_string(n++),
					WrittenBytes(PacketBuilder::EncodeMessages({ message })));
			}
		}
		// Signon messages applied a second time: string tables are updated
		// through their creation message, classes and events replaced.
		for (const auto& message : SampleSignonMessages())
		{
			if (message)
				streams.emplace_back("signon" + std::to_string(n++),
					WrittenBytes(PacketBuilder::EncodeMessages({ message })));
		}
		return streams;
	}
}
