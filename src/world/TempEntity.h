#pragma once

#include "world/IBaseEntity.h"

#include <cstdint>

namespace demomend
{
// A short-lived effect entity: a server class and its decoded properties,
// handed to the listeners and not kept in the world.
class TempEntity final : public IBaseEntity
{
public:
	TempEntity(std::weak_ptr<WorldState> world, std::shared_ptr<ServerClass> serverClass,
		std::shared_ptr<SendTable> sendTable)
		: IBaseEntity(std::move(world), std::move(serverClass), std::move(sendTable))
	{
	}

	bool IsTempEntity() const override { return true; }

	// The delay its record gave, in centiseconds; 0 without one.
	uint8_t m_Delay = 0;
};
} // namespace demomend
