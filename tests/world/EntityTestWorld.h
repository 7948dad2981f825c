/*
 * Gives the entity tests a small world to act on and ways to see what happened in it. The
 * EntityWorld fixture flattens two send tables, registers their server classes and attaches an
 * EventLog. Tests then describe updates as EntityUpdate values, which ApplyUpdates turns into a
 * message and applies to the world, and the resulting events arrive in m_Log as lines of text.
 * CapturedConsole stands apart and collects printed text while it is in scope.
 */
#pragma once

#include "DataTablesBuilder.h"
#include "EntityBuilder.h"
#include "console/EscapeSequences.h"
#include "console/IConsoleBackend.h"
#include "datatables/PropertyFlattener.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/ServerClass.h"
#include "stringtables/StringTable.h"
#include "world/Entity.h"
#include "world/IWorldEventListener.h"
#include "world/NetPacketEntitiesMessage.h"
#include "world/NetTempEntitiesMessage.h"
#include "world/TempEntity.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace demomend;

namespace entity_test
{
	using namespace demobuilder;

	// Writes every event of the entity messages as one line of text.
	class EventLog : public IWorldEventListener
	{
	public:
		std::vector<std::string> m_Lines;
		// Holding these pointers keeps the temp entities alive, and with them their share of the
		// entity memory budget; clear the list before expecting that share back.
		std::vector<std::shared_ptr<TempEntity>> m_TempEntities;

		void OnEntityCreated(const std::shared_ptr<Entity>& e) override { Add("created", *e); }
		void OnEntityDeleted(const std::shared_ptr<Entity>& e) override { Add("deleted", *e); }
		void OnEntityUpdated(const std::shared_ptr<Entity>& e) override { Add("updated", *e); }
		void OnEntityEnteredPVS(const std::shared_ptr<Entity>& e) override { Add("entered", *e); }
		void OnEntityLeftPVS(const std::shared_ptr<Entity>& e) override { Add("left", *e); }
		void OnTempEntity(const std::shared_ptr<TempEntity>& e) override
		{
			// Logged by class name, where the other entity events log the entity's index.
			m_Lines.push_back(std::string("temp ") + e->GetClassName());
			m_TempEntities.push_back(e);
		}
		void OnSignonStateChanged(const World&) override { m_Lines.push_back("signon changed"); }

		// Hands the lines over and leaves the log empty, so the next call returns just what came
		// after this one. The temp entities are not cleared with them.
		std::vector<std::string> Take() { return std::exchange(m_Lines, {}); }

	private:
		void Add(const char* what, const Entity& e) { m_Lines.push_back(std::string(what) + " " + std::to_string(e.m_Index)); }
	};

	// Collects what the console streams print, without colours.
	class CapturedConsole : public cc::IConsoleBackend
	{
	public:
		// Installs itself and remembers the backend it replaced, which the destructor puts back.
		// Nested captures must therefore end in reverse order of their creation.
		CapturedConsole() : m_Previous(cc::SetConsoleBackend(this)) {}
		~CapturedConsole() override { cc::SetConsoleBackend(m_Previous); }
		// The stream is ignored, so text for different streams ends up in one string in the order
		// it was written.
		void Write(std::FILE*, std::string_view bytes) override { m_Text += cc::StripEscapes(bytes); }
		std::string Take() { return std::exchange(m_Text, {}); }

	private:
		cc::IConsoleBackend* m_Previous;
		std::string m_Text;
	};

	// Property indices of the test classes.
	enum Thing : uint32_t
	{
		// These values index the flattened table, so their order has to match the builder calls in
		// EntityWorld. A new property goes before ThingProperties, which counts them by coming
		// last.
		Health,   // unsigned 8-bit int
		Speed,    // raw 32-bit float
		Name,     // string
		Origin,   // vector of coordinates
		Count,    // variable-length int
		Tags,     // array of up to 3 strings
		ThingProperties,
	};

	// A world with two server classes, "CThing" (the properties above) and
	// "CSmall" (one 4-bit int), and a listener that logs the entity events.
	class EntityWorld : public ::testing::Test
	{
	protected:
		EntityWorld()
		{
			auto thing = SendTableBuilder("DT_Thing")
							 .Int("health", 8, SendPropFlags::Unsigned)
							 .Float("speed", 0, 0, 0, SendPropFlags::NoScale)
							 .String("name")
							 .Vector("origin", 0, 0, 0, SendPropFlags::CoordMP)
							 .Int("count", 32, SendPropFlags::VarInt)
							 .Array("tags", 3, MakeProp(SendPropType::String, "tag"))
							 .Build();
			auto small = SendTableBuilder("DT_Small").Int("value", 4).Build();
			// Deltas name properties by their place in m_FlatProperties, so the tables are
			// flattened before anything is encoded or decoded with them.
			PropertyFlattener::FlattenAll({ thing, small });
			// The ids 0 and 1 equal the positions in m_Classes, which lets tests use one number
			// both for the vector and for the class of an update.
			m_Classes = { std::make_shared<ServerClass>(0, "CThing", thing),
				std::make_shared<ServerClass>(1, "CSmall", small) };
			m_World->m_ServerClasses = m_Classes;
			m_World->m_Events.AddListener(&m_Log);
		}

		struct BaselineEntry
		{
			std::string m_Text;                   // the entry's string
			// Independent of m_Text, so an entry can be found under one class index and hold a
			// delta coded for another.
			uint32_t m_CodedAs = 0;               // class whose properties the delta holds
			std::vector<PropertyChange> m_Changes;
		};

		// Gives the world a static baseline table in slot 5 with the entries.
		void SetStaticBaselines(const std::vector<BaselineEntry>& entries)
		{
			auto table = StringTable::Create(m_World, "instancebaseline", 64, std::nullopt, std::nullopt);
			for (size_t i = 0; i < entries.size(); ++i)
			{
				table->SetString(i, entries[i].m_Text);
				table->SetUserData(i, EntityBuilder::Delta(*m_Classes.at(entries[i].m_CodedAs), entries[i].m_Changes));
			}
			// Replaces the table of an earlier call, so entries do not add up over several calls.
			m_World->m_StringTables[WorldState::StaticBaselineTableSlot] = table;
		}

		// Exceptions from the message pass through to the test, which relies on this to check
		// refused updates.
		void Apply(const std::shared_ptr<INetMessage>& message) { message->ApplyWorldState(*m_World); }

		void ApplyUpdates(const std::vector<EntityUpdate>& updates, const PacketEntitiesHeader& header = {})
		{
			Apply(EntityBuilder::PacketEntities(m_Classes, updates, header));
		}

		const PropertyValue& Value(uint32_t entity, uint32_t property) const
		{
			// The slot must hold an entity: at() checks the index, but an empty slot is not
			// checked before it is dereferenced.
			return m_World->m_Entities.at(entity)->Property(property).Value();
		}

		std::shared_ptr<WorldState> m_World = WorldState::Create();
		std::vector<std::shared_ptr<ServerClass>> m_Classes;
		EventLog m_Log;
	};

	// The index is not checked here, so a test can also build a change for a property its class
	// does not have.
	inline PropertyChange Set(uint32_t index, BuiltValue value) { return { index, std::move(value) }; }
	inline PropertyChange SetInt(uint32_t index, int32_t value) { return { index, BuiltValue::Int(value) }; }
	inline PropertyChange SetString(uint32_t index, std::string value) { return { index, BuiltValue::String(std::move(value)) }; }
}
