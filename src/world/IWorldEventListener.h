#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace demomend
{
class WorldState;
class INetMessage;
class Entity;
class TempEntity;
class GameEvent;
class StringTable;
class ServerClass;
struct GameEventDeclaration;
struct SignonState;
struct VoiceInit;

// A party that watches the world. Every operation has a default body: a query
// answers true, a notification does nothing. `world` is empty when the world
// no longer exists.
class IWorldEventListener
{
public:
	using World = std::shared_ptr<WorldState>;

	virtual ~IWorldEventListener() = default;

	// Whether OnNetMessageApplying and OnNetMessageApplied are to be called.
	// Asked once, when the listener is appended: one that answers false
	// costs nothing per message.
	virtual bool WantsMessages() const;
	virtual bool OnNetMessageApplying(const World& world, const std::shared_ptr<INetMessage>& message);
	virtual void OnNetMessageApplied(const World& world, const std::shared_ptr<INetMessage>& message);

	virtual void OnEntityCreated(const std::shared_ptr<Entity>& entity);
	virtual void OnEntityDeleted(const std::shared_ptr<Entity>& entity);
	virtual void OnEntityUpdated(const std::shared_ptr<Entity>& entity);
	virtual void OnEntityEnteredPVS(const std::shared_ptr<Entity>& entity);
	virtual void OnEntityLeftPVS(const std::shared_ptr<Entity>& entity);
	virtual void OnTempEntity(const std::shared_ptr<TempEntity>& entity);
	// Whether OnTempEntity is to be called with a temp entity of its own,
	// made fresh for it. While no listener wants one, temp entities are
	// decoded into one kept per class, which nobody sees.
	virtual bool WantsTempEntities() const;

	virtual void OnDemoTick(const World& world, int32_t delta);
	virtual void OnServerTick(const World& world, int32_t delta);
	virtual void OnGameEvent(const World& world, const std::shared_ptr<GameEvent>& event);

	// Returns whether the next listener is asked.
	virtual bool OnViewEntityChanging(const World& world, bool& apply, uint32_t& viewEntity);
	virtual void OnViewEntityChanged(const World& world);

	virtual bool OnSignonStateChanging(const World& world, SignonState& newState);
	virtual void OnSignonStateChanged(const World& world);

	virtual void OnPrint(const World& world, std::string_view text);
	virtual void OnConVar(const World& world, std::string_view name, std::string_view value);
	virtual void OnStringCommand(const World& world, std::string_view command, std::string_view arguments);

	virtual void OnStringTableCreated(const std::shared_ptr<StringTable>& table);
	virtual void OnStringTableUpdated(const std::shared_ptr<StringTable>& table);

	virtual void OnSendTablesLoaded(const World& world);

	// Each returns whether the next listener is asked; the new value is stored
	// whatever the answers.
	virtual bool OnGameEventListChanging(const World& world, std::vector<GameEventDeclaration>& declarations);
	virtual void OnGameEventListChanged(const World& world);
	virtual bool OnServerClassesChanging(const World& world, std::vector<std::shared_ptr<ServerClass>>& classes);
	virtual void OnServerClassesChanged(const World& world);
	virtual bool OnVoiceInitChanging(const World& world, VoiceInit& voiceInit);
	virtual void OnVoiceInitChanged(const World& world);
};
} // namespace demomend
