#pragma once

#include "datatables/PropertyValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IBaseEntity;
class SendPropDefinition;

// The value of one flattened property of an entity, with the tick of the
// delta that last decoded it.
class EntityProperty
{
public:
	using Callback = std::function<void(EntityProperty&)>;

	EntityProperty(std::shared_ptr<SendPropDefinition> definition, IBaseEntity* owner)
		: m_Definition(std::move(definition)), m_Owner(owner)
	{
	}

	int32_t m_ChangedTick = 0;
	std::shared_ptr<SendPropDefinition> m_Definition;
	PropertyValue m_Value;
	IBaseEntity* m_Owner = nullptr;
	// Called when a decode changed the value.
	std::vector<Callback> m_Callbacks;
};
