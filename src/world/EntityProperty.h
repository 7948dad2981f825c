#pragma once

#include "datatables/PropertyValue.h"
#include "world/CallbackList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace demomend
{
class IBaseEntity;
class SendPropDefinition;

// The value of one flattened property of an entity, with the tick of the
// delta that last decoded it. One cache line each: decoding a property
// touches nothing else of the entity.
class alignas(64) EntityProperty
{
public:
	using Callback = std::function<void(EntityProperty&)>;

	EntityProperty(SendPropDefinition* definition, IBaseEntity* owner) : m_Definition(definition), m_Owner(owner)
	{
	}

	// The property's name, unique among the properties of its entity's class
	// (SendTable::GetUniqueName): the table and name, or the path of data
	// table properties to it where a table is reached more than once.
	std::string GetUniqueName() const;

	int32_t m_ChangedTick = 0;
	// The number of the entity's delta that last decoded the value
	// (IBaseEntity::m_Deltas); 0 for the default, after a reset and for a
	// baseline's value, which are stamped tick 0 like a delta of tick 0 but
	// changed nothing in the game.
	uint32_t m_Delta = 0;
	// Owned by the codings of the entity's table, which the entity holds.
	SendPropDefinition* m_Definition;
	PropertyValue m_Value;
	IBaseEntity* m_Owner = nullptr;
	// Called when a decode changed the value.
	CallbackList<Callback> m_Callbacks;
};

static_assert(sizeof(EntityProperty) == 64);
} // namespace demomend
