#pragma once

#include "world/IBaseEntity.h"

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
};
