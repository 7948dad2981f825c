/*
 * Stamps an entity's creation and PVS changes with the world's current tick. The world is held
 * weakly, so once it is gone the ticks keep their earlier values.
 */
#include "world/Entity.h"

#include "world/WorldState.h"

namespace demomend
{
Entity::Entity(std::weak_ptr<WorldState> world, std::shared_ptr<ServerClass> serverClass,
	std::shared_ptr<SendTable> sendTable, uint32_t index, uint32_t serial)
	: IBaseEntity(std::move(world), std::move(serverClass), std::move(sendTable)), m_Index(index), m_Serial(serial)
{
	if (const auto w = m_World.lock())
		m_CreatedTick = w->m_Tick;
}

void Entity::SetInPVS(bool inPVS)
{
	const bool old = m_InPVS;
	m_InPVS = inPVS;
	if (old == inPVS)
		return;

	const std::shared_ptr<Entity> self = shared_from_this();
	for (const auto& callback : inPVS ? m_EnterPVSCallbacks : m_LeavePVSCallbacks)
		callback(self);
	// Stamped after the callbacks, which therefore see the new m_InPVS but still the previous
	// m_PVSTick.
	if (const auto w = m_World.lock())
		m_PVSTick = w->m_Tick;
}
} // namespace demomend
