#pragma once

#include "net/ChatLine.h"
#include "net/UserMessageType.h"
#include "world/Entity.h"
#include "world/GameEvent.h"
#include "world/IBaseEntity.h"
#include "world/IWorldEventListener.h"
#include "world/PlayerInfo.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Typed events of a run, subscribed per kind on Demo::Events(). A handler is
// called on the run's thread while the command that caused the event is
// applied; the views it gets are valid only during the call. A kind nobody
// subscribed to costs nothing: the run installs its listener only when some
// handler is registered, and decodes temp entities for their own only when a
// temp entity handler is.
namespace demomend
{
	// Asking an event or an entity for a key or property it lacks, or as
	// another type than it has. A fault of the caller, not of the demo.
	class KeyError : public std::invalid_argument
	{
	public:
		using std::invalid_argument::invalid_argument;
	};

	// One game event with typed access to its keys.
	class GameEventView
	{
	public:
		GameEventView(const GameEvent& event, int32_t tick) : m_Event(event), m_Tick(tick) {}

		std::string_view Name() const;
		int32_t Tick() const { return m_Tick; }
		bool Has(std::string_view key) const;
		// The integer keys (long, short, byte); KeyError for another type.
		int32_t Int(std::string_view key) const;
		float Float(std::string_view key) const;
		bool Bool(std::string_view key) const;
		const std::string& Text(std::string_view key) const;
		const GameEvent& Raw() const { return m_Event; }

	private:
		const GameEvent::Value& Find(std::string_view key) const;
		[[noreturn]] void WrongType(std::string_view key, const char* wanted) const;

		const GameEvent& m_Event;
		int32_t m_Tick;
	};

	// The property names of the classes seen, each looked up once.
	class PropertyIndex
	{
	public:
		// The property's position among the entity's, or -1.
		ptrdiff_t Find(const IBaseEntity& entity, std::string_view name);

	private:
		struct NameHash
		{
			using is_transparent = void;
			size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
		};
		struct Names
		{
			std::shared_ptr<const SendTable::FlatCodings> m_Codings; // keeps the names alive
			std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> m_Positions;
		};
		std::unordered_map<const void*, Names> m_Classes;
	};

	// An entity or temp entity, its properties read by their unique names
	// (the table's name and the property's, as "DT_BaseEntity.m_vecOrigin",
	// or the bare name where it is unique among the class's properties:
	// "m_vecOrigin").
	class EntityView
	{
	public:
		EntityView(const IBaseEntity& entity, PropertyIndex& names, int32_t tick)
			: m_Entity(entity), m_Names(names), m_Tick(tick)
		{
		}

		// The entity's index and serial; 0 for a temp entity.
		uint32_t Index() const;
		uint32_t Serial() const;
		std::string_view ClassName() const { return m_Entity.GetClassName(); }
		int32_t Tick() const { return m_Tick; }
		bool Has(std::string_view property) const { return m_Names.Find(m_Entity, property) >= 0; }
		int32_t Int(std::string_view property) const;
		float Float(std::string_view property) const;
		// A vector (x, y, z) or a two-component vector (x, y, 0).
		std::array<float, 3> Vector(std::string_view property) const;
		std::string_view Text(std::string_view property) const;
		// The tick of the delta that last changed the property.
		int32_t ChangedTick(std::string_view property) const;
		const IBaseEntity& Raw() const { return m_Entity; }

	private:
		EntityProperty Find(std::string_view property, int wanted) const;

		const IBaseEntity& m_Entity;
		PropertyIndex& m_Names;
		int32_t m_Tick;
	};

	// A user message as recorded: its type and its bits.
	struct UserMessage
	{
		int32_t m_Tick = 0;
		UserMessageType m_Type{};
		uint32_t m_Bits = 0;
		// Every byte the bits touch, the last completed with zero bits.
		std::span<const std::byte> m_Data;
	};

	// One entry of a string table that was added or changed.
	struct StringTableEntryEvent
	{
		int32_t m_Tick = 0;
		std::string_view m_Table;
		uint32_t m_Index = 0;
		std::string_view m_String;
		std::span<const std::byte> m_UserData;
	};

	class Events
	{
	public:
		template<typename T>
		using Handler = std::function<void(const T&)>;

		// Game events of this name; every game event with an empty name.
		void OnGameEvent(std::string name, Handler<GameEventView> handler);
		// Entities of this class (every class with an empty name).
		void OnEntityEntered(std::string className, Handler<EntityView> handler);
		void OnEntityUpdated(std::string className, Handler<EntityView> handler);
		void OnEntityLeft(std::string className, Handler<EntityView> handler);
		void OnEntityDeleted(std::string className, Handler<EntityView> handler);
		void OnTempEntity(std::string className, Handler<EntityView> handler);
		// Players of the "userinfo" table: one that appears, one whose record
		// changes (name, flags, ...) and one whose entry is emptied; the
		// last gets the record it had.
		void OnPlayerJoined(Handler<PlayerInfo> handler);
		void OnPlayerChanged(Handler<PlayerInfo> handler);
		void OnPlayerLeft(Handler<PlayerInfo> handler);
		void OnChat(Handler<ChatLine> handler);
		void OnUserMessage(Handler<UserMessage> handler);
		// Entries of the table of this name (every table with an empty name).
		void OnStringTableEntry(std::string table, Handler<StringTableEntryEvent> handler);
		// Each server tick (net_Tick), with the tick; the tick the other
		// events carry.
		void OnTick(std::function<void(int32_t tick)> handler);

		bool Empty() const;

		template<typename T>
		struct Named
		{
			std::string m_Name;
			Handler<T> m_Handler;
		};
		std::vector<Named<GameEventView>> m_GameEvents;
		enum EntityKind
		{
			Entered,
			Updated,
			Left,
			Deleted,
			Temp,
			EntityKinds,
		};
		std::array<std::vector<Named<EntityView>>, EntityKinds> m_Entities;
		enum PlayerKind
		{
			Joined,
			Changed,
			Gone,
			PlayerKinds,
		};
		std::array<std::vector<Handler<PlayerInfo>>, PlayerKinds> m_Players;
		std::vector<Handler<ChatLine>> m_Chat;
		std::vector<Handler<UserMessage>> m_UserMessages;
		std::vector<Named<StringTableEntryEvent>> m_StringTableEntries;
		std::vector<std::function<void(int32_t)>> m_Ticks;
	};

	// The listener a run installs for the handlers of an Events.
	std::unique_ptr<IWorldEventListener> MakeEventDispatcher(const Events& events);
}
