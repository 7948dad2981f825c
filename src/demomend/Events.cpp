/*
 * Hands what happens in a world to handlers registered by kind, with typed access to the data.
 * Registering appends to the lists of an Events; a dispatcher made from it listens to the world,
 * wraps what it is told in a view or a small struct, and calls the handlers, by name where they
 * have one. String table entries and players are reported by difference: the dispatcher keeps what
 * it last saw and compares. The entity views share its index of property names, so a class's names
 * are worked out once per dispatcher.
 */
#include "demomend/Events.h"

#include "bitio/Budget.h"
#include "datatables/SendPropDefinition.h"
#include "net/NetUsrMsgMessage.h"
#include "stringtables/StringTable.h"
#include "world/IWorldEventListener.h"
#include "world/TempEntity.h"
#include "world/WorldState.h"

#include <map>
#include <sstream>
#include <utility>

namespace demomend
{
	std::string_view GameEventView::Name() const
	{
		// An event without a declaration has an empty name; the dispatcher drops such events
		// before it makes a view.
		return m_Event.m_Declaration ? std::string_view(m_Event.m_Declaration->m_Name) : std::string_view();
	}

	bool GameEventView::Has(std::string_view key) const
	{
		return m_Event.Find(key) != nullptr;
	}

	const GameEvent::Value& GameEventView::Find(std::string_view key) const
	{
		const GameEvent::Value* found = m_Event.Find(key);
		if (!found)
			throw KeyError("game event \"" + std::string(Name()) + "\" has no key \"" + std::string(key) + "\"");
		return *found;
	}

	void GameEventView::WrongType(std::string_view key, const char* wanted) const
	{
		// Indexed by the variant's alternative, so the order here must follow that of
		// GameEvent::Value.
		static constexpr const char* Names[] = { "a bool", "an integer", "a float", "a string" };
		throw KeyError("key \"" + std::string(key) + "\" of game event \"" + std::string(Name()) + "\" is " +
			Names[Find(key).index()] + ", not " + wanted);
	}

	int32_t GameEventView::Int(std::string_view key) const
	{
		// Find() raises KeyError for a missing key, so a null from get_if means the key is there
		// with another type.
		if (const int32_t* value = std::get_if<int32_t>(&Find(key)))
			return *value;
		WrongType(key, "an integer");
	}

	float GameEventView::Float(std::string_view key) const
	{
		if (const float* value = std::get_if<float>(&Find(key)))
			return *value;
		WrongType(key, "a float");
	}

	bool GameEventView::Bool(std::string_view key) const
	{
		if (const bool* value = std::get_if<bool>(&Find(key)))
			return *value;
		WrongType(key, "a bool");
	}

	const std::string& GameEventView::Text(std::string_view key) const
	{
		if (const std::string* value = std::get_if<std::string>(&Find(key)))
			return *value;
		WrongType(key, "a string");
	}

	ptrdiff_t PropertyIndex::Find(const IBaseEntity& entity, std::string_view name)
	{
		const std::shared_ptr<const SendTable::FlatCodings>& codings = entity.GetFlatCodings();
		// Without codings there are no names to search, and the property counts as missing.
		if (!codings)
			return -1;
		// Keyed by the address of the codings, so that entities sharing them share one map of
		// names.
		auto [at, added] = m_Classes.try_emplace(codings.get());
		Names& names = at->second;
		if (added)
		{
			// Holding the codings also keeps their address from being used again for others, which
			// would then find the wrong names here.
			names.m_Codings = codings;
			// Each unique name, and the bare property name where no other
			// property of the class has it.
			// The names are made here: what they take is charged to the
			// world's budget for property names.
			const std::shared_ptr<WorldState> world = entity.m_World.lock();
			Budget* budget = world ? &world->m_Budgets.m_PropertyNames : nullptr;
			std::map<std::string, ptrdiff_t, std::less<>> bare;
			for (size_t i = 0; i < entity.PropertyCount(); ++i)
			{
				std::string unique = entity.GetPropertyName(i, budget);
				// The name may be stored twice, whole and as its suffix: one of 20 characters is
				// charged 2 * 20 + 64 = 104. Without a world nothing is charged.
				if (budget)
					budget->Charge(2 * unique.size() + 64);
				// Cut at the last dot: "DT_BaseEntity.m_vecOrigin" gives "m_vecOrigin". A name
				// without a dot has no separate bare form.
				const size_t dot = unique.rfind('.');
				if (dot != std::string::npos)
				{
					const auto [was, first] = bare.emplace(unique.substr(dot + 1), ptrdiff_t(i));
					// A second property with this suffix makes it ambiguous. The -1 stays however
					// many more follow, and the loop below leaves the suffix out.
					if (!first)
						was->second = -1;
				}
				names.m_Positions.emplace(std::move(unique), i);
			}
			for (const auto& [suffix, position] : bare)
			{
				// emplace keeps an entry that is already there, so a whole name equal to some
				// suffix keeps its own position.
				if (position >= 0)
					names.m_Positions.emplace(suffix, size_t(position));
			}
		}
		// Hash and comparison are transparent, so the string_view is looked up without building a
		// std::string.
		const auto found = names.m_Positions.find(name);
		return found == names.m_Positions.end() ? -1 : ptrdiff_t(found->second);
	}

	uint32_t EntityView::Index() const
	{
		// The cast relies on everything that is not a temp entity being an Entity.
		return m_Entity.IsTempEntity() ? 0 : static_cast<const Entity&>(m_Entity).m_Index;
	}

	uint32_t EntityView::Serial() const
	{
		return m_Entity.IsTempEntity() ? 0 : static_cast<const Entity&>(m_Entity).m_Serial;
	}

	namespace
	{
		// The values index the type names in EntityView::Find(), so both must keep the same order.
		enum Wanted
		{
			WantAny,
			WantInt,
			WantFloat,
			WantVector,
			WantText,
		};

		bool Fits(SendPropType type, int wanted)
		{
			switch (wanted)
			{
			case WantInt:
				return type == SendPropType::Int;
			case WantFloat:
				return type == SendPropType::Float;
			case WantVector:
				// Both vector types pass here; Vector() deals with the missing third component.
				return type == SendPropType::Vector || type == SendPropType::VectorXY;
			case WantText:
				return type == SendPropType::String;
			default:
				return true;
			}
		}
	}

	EntityProperty EntityView::Find(std::string_view property, int wanted) const
	{
		// Gives the position in the class's name map, or -1; Has() makes the same lookup without
		// raising.
		const ptrdiff_t at = m_Names.Find(m_Entity, property);
		if (at < 0)
			throw KeyError("entity class \"" + std::string(ClassName()) + "\" has no property \"" +
				std::string(property) + "\"");
		const EntityProperty found = m_Entity.Property(size_t(at));
		const SendPropType type = found.Definition()->m_Type;
		if (!Fits(type, wanted))
		{
			static constexpr const char* Names[] = { "", "an integer", "a float", "a vector", "a string" };
			std::ostringstream text;
			text << type;
			throw KeyError("property \"" + std::string(property) + "\" of entity class \"" +
				std::string(ClassName()) + "\" is of type " + text.str() + ", not " + Names[wanted]);
		}
		return found;
	}

	int32_t EntityView::Int(std::string_view property) const
	{
		return Find(property, WantInt).Value().GetInt();
	}

	float EntityView::Float(std::string_view property) const
	{
		return Find(property, WantFloat).Value().GetFloat();
	}

	std::array<float, 3> EntityView::Vector(std::string_view property) const
	{
		const EntityProperty found = Find(property, WantVector);
		std::array<float, 3> value = found.Value().GetVector();
		// A VectorXY has two components, so the third is set here whatever GetVector() left in it.
		if (found.Definition()->m_Type == SendPropType::VectorXY)
			value[2] = 0;
		return value;
	}

	std::string_view EntityView::Text(std::string_view property) const
	{
		return Find(property, WantText).Value().GetString();
	}

	int32_t EntityView::ChangedTick(std::string_view property) const
	{
		return Find(property, WantAny).ChangedTick();
	}

	void Events::OnGameEvent(std::string name, Handler<GameEventView> handler)
	{
		// A handler must not register another of its own kind while it is being called: the
		// dispatcher is walking this list, and push_back may move its elements.
		m_GameEvents.push_back({ std::move(name), std::move(handler) });
	}
	void Events::OnEntityEntered(std::string className, Handler<EntityView> handler)
	{
		m_Entities[Entered].push_back({ std::move(className), std::move(handler) });
	}
	void Events::OnEntityUpdated(std::string className, Handler<EntityView> handler)
	{
		m_Entities[Updated].push_back({ std::move(className), std::move(handler) });
	}
	void Events::OnEntityLeft(std::string className, Handler<EntityView> handler)
	{
		m_Entities[Left].push_back({ std::move(className), std::move(handler) });
	}
	void Events::OnEntityDeleted(std::string className, Handler<EntityView> handler)
	{
		m_Entities[Deleted].push_back({ std::move(className), std::move(handler) });
	}
	void Events::OnTempEntity(std::string className, Handler<EntityView> handler)
	{
		m_Entities[Temp].push_back({ std::move(className), std::move(handler) });
	}
	void Events::OnPlayerJoined(Handler<PlayerInfo> handler) { m_Players[Joined].push_back(std::move(handler)); }
	void Events::OnPlayerChanged(Handler<PlayerInfo> handler) { m_Players[Changed].push_back(std::move(handler)); }
	void Events::OnPlayerLeft(Handler<PlayerInfo> handler) { m_Players[Gone].push_back(std::move(handler)); }
	void Events::OnChat(Handler<ChatLine> handler) { m_Chat.push_back(std::move(handler)); }
	void Events::OnUserMessage(Handler<UserMessage> handler) { m_UserMessages.push_back(std::move(handler)); }
	void Events::OnStringTableEntry(std::string table, Handler<StringTableEntryEvent> handler)
	{
		m_StringTableEntries.push_back({ std::move(table), std::move(handler) });
	}
	void Events::OnTick(std::function<void(int32_t)> handler) { m_Ticks.push_back(std::move(handler)); }

	// Demo::Start() installs a dispatcher only when this is false. A new list of handlers has to
	// be checked here too, or its handlers would stay silent when no others are registered.
	bool Events::Empty() const
	{
		for (const auto& kind : m_Entities)
		{
			if (!kind.empty())
				return false;
		}
		for (const auto& kind : m_Players)
		{
			if (!kind.empty())
				return false;
		}
		return m_GameEvents.empty() && m_Chat.empty() && m_UserMessages.empty() && m_StringTableEntries.empty() &&
			m_Ticks.empty();
	}

	namespace
	{
		// Calls the handlers of an Events for what the world shows it.
		class EventDispatcher final : public IWorldEventListener
		{
		public:
			explicit EventDispatcher(const Events& events) : m_Events(events) {}

			bool WantsTempEntities() const override { return !m_Events.m_Entities[Events::Temp].empty(); }
			// Chat lines are parsed out of user messages, so either kind of handler needs the
			// messages.
			bool WantsMessages() const override { return !m_Events.m_Chat.empty() || !m_Events.m_UserMessages.empty(); }

			void OnGameEvent(const World& world, const std::shared_ptr<GameEvent>& event) override
			{
				if (m_Events.m_GameEvents.empty() || !event->m_Declaration)
					return;
				const GameEventView view(*event, TickOf(world));
				for (const auto& [name, handler] : m_Events.m_GameEvents)
				{
					if (name.empty() || name == event->m_Declaration->m_Name)
						handler(view);
				}
			}

			void OnEntityEnteredPVS(const std::shared_ptr<Entity>& entity) override { Entities(Events::Entered, *entity); }
			void OnEntityUpdated(const std::shared_ptr<Entity>& entity) override { Entities(Events::Updated, *entity); }
			void OnEntityLeftPVS(const std::shared_ptr<Entity>& entity) override { Entities(Events::Left, *entity); }
			void OnEntityDeleted(const std::shared_ptr<Entity>& entity) override { Entities(Events::Deleted, *entity); }
			void OnTempEntity(const std::shared_ptr<TempEntity>& entity) override { Entities(Events::Temp, *entity); }

			void OnNetMessageApplied(const World& world, const std::shared_ptr<INetMessage>& message) override
			{
				// The type check is also what makes the static_cast below valid.
				if ((m_Events.m_Chat.empty() && m_Events.m_UserMessages.empty()) ||
					message->GetType() != NetMessageType::SVC_USERMESSAGE)
					return;
				const NetUsrMsgMessage& user = static_cast<const NetUsrMsgMessage&>(*message);
				// m_Bytes is one buffer used again for later messages and table entries, so the
				// spans made from it hold only during the handler's call.
				PayloadBytes(user.m_Data, m_Bytes);
				const int32_t tick = TickOf(world);
				if (!m_Events.m_UserMessages.empty())
				{
					// The bit count goes along because the bytes are rounded up: 13 bits take 2
					// bytes.
					const UserMessage raw{ tick, user.m_Type, uint32_t(BitPayload::SizeInBits(user.m_Data)), m_Bytes };
					for (const auto& handler : m_Events.m_UserMessages)
						handler(raw);
				}
				if (!m_Events.m_Chat.empty() && static_cast<uint8_t>(user.m_Type) == ChatUserMessageType)
				{
					// A message of the chat type that does not parse gives no chat line; the raw
					// handlers have had it by then.
					if (std::optional<ChatLine> line = ChatLine::Parse(m_Bytes))
					{
						// The parser gets the bytes alone, so the tick is filled in here.
						line->m_Tick = tick;
						for (const auto& handler : m_Events.m_Chat)
							handler(*line);
					}
				}
			}

			// The tick passed in is left unused in favour of the world's m_Tick, so that these
			// handlers see the same value as the others.
			void OnServerTick(const World& world, int32_t) override
			{
				if (m_Events.m_Ticks.empty())
					return;
				const int32_t tick = TickOf(world);
				for (const auto& handler : m_Events.m_Ticks)
					handler(tick);
			}

			void OnStringTableCreated(const std::shared_ptr<StringTable>& table) override
			{
				Entries(*table);
				PlayersOf(*table);
			}
			void OnStringTableUpdated(const std::shared_ptr<StringTable>& table) override
			{
				Entries(*table);
				PlayersOf(*table);
			}

		private:
			static int32_t TickOf(const World& world) { return world ? world->m_Tick : 0; }

			void Entities(Events::EntityKind kind, const IBaseEntity& entity)
			{
				const auto& handlers = m_Events.m_Entities[kind];
				if (handlers.empty())
					return;
				// The entity refers to its world weakly; if the world is gone the view carries
				// tick 0.
				const std::shared_ptr<WorldState> world = entity.m_World.lock();
				const EntityView view(entity, m_Names, world ? world->m_Tick : 0);
				const std::string_view className = entity.GetClassName();
				for (const auto& [name, handler] : handlers)
				{
					if (name.empty() || name == className)
						handler(view);
				}
			}

			// The entries that differ from what this table held when it was
			// last seen.
			void Entries(const StringTable& table)
			{
				if (m_Events.m_StringTableEntries.empty())
					return;
				bool wanted = false;
				for (const auto& [name, handler] : m_Events.m_StringTableEntries)
					wanted |= name.empty() || name == table.m_Name;
				if (!wanted)
					return;
				// A table first seen here has an empty record, so all the entries it holds at that
				// point are reported as new.
				Seen& seen = m_Tables[&table];
				// m_Read tells a table not yet looked at from one seen at version 0; without it a
				// new table at version 0 would be skipped.
				if (seen.m_Version == table.m_Version && seen.m_Read)
					return;
				seen.m_Version = table.m_Version;
				seen.m_Read = true;
				const std::shared_ptr<WorldState> world = table.m_World.lock();
				const int32_t tick = world ? world->m_Tick : 0;
				// Walks what the table holds now, so an entry that has gone from it raises no
				// event.
				for (const auto& [index, entry] : table.m_Entries)
				{
					PayloadBytes(UserDataView(entry.m_UserData), m_Bytes);
					auto [was, added] = seen.m_Entries.try_emplace(index);
					// A new index starts with an empty string and no data, so `added` has to be
					// asked as well: a new entry that is itself empty would otherwise pass for
					// unchanged.
					if (!added && was->second.first == entry.m_String && was->second.second == m_Bytes)
						continue;
					was->second.first = entry.m_String;
					was->second.second = m_Bytes;
					const StringTableEntryEvent event{ tick, table.m_Name, index, entry.m_String, m_Bytes };
					for (const auto& [name, handler] : m_Events.m_StringTableEntries)
					{
						if (name.empty() || name == table.m_Name)
							handler(event);
					}
				}
			}

			// Who joined, changed or left since the list was last seen.
			void PlayersOf(const StringTable& table)
			{
				const auto& handlers = m_Events.m_Players;
				if ((handlers[Events::Joined].empty() && handlers[Events::Changed].empty() &&
						handlers[Events::Gone].empty()) ||
					!Players::IsPlayerTableName(table.m_Name))
					return;
				const std::shared_ptr<WorldState> world = table.m_World.lock();
				if (!world)
					return;
				// Another listener may have brought the list up to date first.
				world->m_Players.Update(*world, table);
				// The count stands for the whole list: if it is the one last seen, there is
				// nothing to compare.
				if (world->m_Players.Changes() == m_KnownChanges)
					return;
				m_KnownChanges = world->m_Players.Changes();
				auto call = [&](Events::PlayerKind kind, const PlayerInfo& player) {
					for (const auto& handler : handlers[kind])
						handler(player);
				};
				// Both lists are in the order of their entries.
				std::vector<PlayerInfo> now(world->m_Players.All().begin(), world->m_Players.All().end());
				// Walks both lists side by side by table index. With 1, 2, 4 known and 2, 3 now, 1
				// is reported gone, 2 is compared, 3 has joined, and the loop after this one
				// reports 4 gone.
				size_t old = 0;
				for (const PlayerInfo& player : now)
				{
					for (; old < m_Known.size() && m_Known[old].TableIndex() < player.TableIndex(); ++old)
						call(Events::Gone, m_Known[old]);
					if (old < m_Known.size() && m_Known[old].TableIndex() == player.TableIndex())
					{
						// An equal Change() means the same record as last time, and no call is
						// made.
						if (player.Change() != m_Known[old].Change())
						{
							// Another user in the same slot: one left, one joined.
							if (m_Known[old].UserID() == player.UserID())
								call(Events::Changed, player);
							else
							{
								// The old user goes first, so that a handler keeping players by
								// slot does not remove the one who just joined.
								call(Events::Gone, m_Known[old]);
								call(Events::Joined, player);
							}
						}
						++old;
					}
					else
						call(Events::Joined, player);
				}
				// What is left lies past the last current player, or the current list is empty.
				for (; old < m_Known.size(); ++old)
					call(Events::Gone, m_Known[old]);
				// Replaced only now, because the calls above still read the old records.
				m_Known = std::move(now);
			}

			// The players as last reported. These are copies, since a player who left has to be
			// handed over after the world's list has dropped the record.
			std::vector<PlayerInfo> m_Known;
			uint64_t m_KnownChanges = 0;

			struct Seen
			{
				uint64_t m_Version = 0;
				bool m_Read = false;
				// String and user data as last reported, by entry index; copied, so that a change
				// inside the table shows up in the comparison.
				std::map<uint32_t, std::pair<std::string, std::vector<std::byte>>> m_Entries;
			};

			// A reference, so the Events must outlive the dispatcher; handlers registered after it
			// was made are called too.
			const Events& m_Events;
			// Passed by reference to each entity view, which is why a view must not outlive the
			// dispatcher.
			PropertyIndex m_Names;
			std::vector<std::byte> m_Bytes;
			std::map<const StringTable*, Seen> m_Tables;
		};
	}

	std::unique_ptr<IWorldEventListener> MakeEventDispatcher(const Events& events)
	{
		return std::make_unique<EventDispatcher>(events);
	}
}
