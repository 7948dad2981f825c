/*
 * Gives a listener inert defaults, so that a subclass overrides what it wants to see and inherits
 * the rest. In queries such as OnViewEntityChanging, true lets the next listener be asked; in the
 * Wants ones, it keeps the calls coming. The bodies leave their reference arguments as they came,
 * so a pending value passes through unchanged.
 */
#include "world/IWorldEventListener.h"

namespace demomend
{
bool IWorldEventListener::OnNetMessageApplying(const World&, const std::shared_ptr<INetMessage>&) { return true; }
void IWorldEventListener::OnNetMessageApplied(const World&, const std::shared_ptr<INetMessage>&) {}
void IWorldEventListener::OnEntityCreated(const std::shared_ptr<Entity>&) {}
void IWorldEventListener::OnEntityDeleted(const std::shared_ptr<Entity>&) {}
void IWorldEventListener::OnEntityUpdated(const std::shared_ptr<Entity>&) {}
void IWorldEventListener::OnEntityEnteredPVS(const std::shared_ptr<Entity>&) {}
void IWorldEventListener::OnEntityLeftPVS(const std::shared_ptr<Entity>&) {}
void IWorldEventListener::OnTempEntity(const std::shared_ptr<TempEntity>&) {}
// A subclass that overrides OnTempEntity alone gets its calls because of this answer. A listener
// with no use for temp entities does better to answer false, since one true is enough to have
// fresh ones made.
bool IWorldEventListener::WantsTempEntities() const { return true; }
bool IWorldEventListener::WantsMessages() const { return true; }
void IWorldEventListener::OnDemoTick(const World&, int32_t) {}
void IWorldEventListener::OnServerTick(const World&, int32_t) {}
void IWorldEventListener::OnGameEvent(const World&, const std::shared_ptr<GameEvent>&) {}
bool IWorldEventListener::OnViewEntityChanging(const World&, bool&, uint32_t&) { return true; }
void IWorldEventListener::OnViewEntityChanged(const World&) {}
bool IWorldEventListener::OnSignonStateChanging(const World&, SignonState&) { return true; }
void IWorldEventListener::OnSignonStateChanged(const World&) {}
void IWorldEventListener::OnPrint(const World&, std::string_view) {}
void IWorldEventListener::OnConVar(const World&, std::string_view, std::string_view) {}
void IWorldEventListener::OnStringCommand(const World&, std::string_view, std::string_view) {}
void IWorldEventListener::OnStringTableCreated(const std::shared_ptr<StringTable>&) {}
void IWorldEventListener::OnStringTableUpdated(const std::shared_ptr<StringTable>&) {}
void IWorldEventListener::OnSendTablesLoaded(const World&) {}
// Returning false stops later listeners from being asked but does not keep the list from being
// stored; an override that wants another list has to edit the vector.
bool IWorldEventListener::OnGameEventListChanging(const World&, std::vector<GameEventDeclaration>&) { return true; }
void IWorldEventListener::OnGameEventListChanged(const World&) {}
bool IWorldEventListener::OnServerClassesChanging(const World&, std::vector<std::shared_ptr<ServerClass>>&) { return true; }
void IWorldEventListener::OnServerClassesChanged(const World&) {}
bool IWorldEventListener::OnVoiceInitChanging(const World&, VoiceInit&) { return true; }
void IWorldEventListener::OnVoiceInitChanged(const World&) {}
} // namespace demomend
