#pragma once

#include "world/IBaseEntity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace demomend
{
// An entity in one of the world's slots.
class Entity final : public IBaseEntity, public std::enable_shared_from_this<Entity>
{
public:
	using Callback = std::function<void(const std::shared_ptr<Entity>&)>;

	Entity(std::weak_ptr<WorldState> world, std::shared_ptr<ServerClass> serverClass,
		std::shared_ptr<SendTable> sendTable, uint32_t index, uint32_t serial);

	bool IsTempEntity() const override { return false; }

	// Stores the new state; on a change calls the enter or leave callbacks
	// and stamps m_PVSTick with the world's tick.
	void SetInPVS(bool inPVS);

	uint32_t m_Index = 0;
	uint32_t m_Serial = 0;
	int32_t m_CreatedTick = 0;
	bool m_InPVS = false;
	int32_t m_PVSTick = 0;
	std::vector<Callback> m_EnterPVSCallbacks;
	std::vector<Callback> m_LeavePVSCallbacks;
	// Called with the slot's pointer before the entity is deleted.
	std::vector<Callback> m_DeleteCallbacks;
};
} // namespace demomend
