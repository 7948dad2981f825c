#pragma once

#include "datatables/PropertyValue.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace demomend
{
class IBaseEntity;
class SendPropDefinition;

// When one property of an entity was last decoded: the tick of the delta
// and the delta's number (IBaseEntity::m_Deltas). Both are 0 for the
// default, after a reset and for a baseline's value, which are stamped tick
// 0 like a delta of tick 0 but changed nothing in the game. Kept apart from
// the values, one 8-byte store a decoded property.
struct PropertyStamp
{
	int32_t m_ChangedTick = 0;
	uint32_t m_Delta = 0;
};

static_assert(sizeof(PropertyStamp) == 8);

// A look at one flattened property of an entity: its value, its stamp and
// its definition, which the entity keeps in separate arrays. Made on
// demand (two words); it is valid while the entity's property list is.
class EntityProperty
{
public:
	EntityProperty(const IBaseEntity& owner, size_t index) : m_Owner(&owner), m_Index(index) {}

	const PropertyValue& Value() const;
	int32_t ChangedTick() const;
	// The number of the entity's delta that last decoded the value; 0 for
	// a default or a baseline's value.
	uint32_t Delta() const;
	// Owned by the codings of the entity's table, which the entity holds.
	const SendPropDefinition* Definition() const;

	size_t Index() const { return m_Index; }
	const IBaseEntity& Owner() const { return *m_Owner; }

	// The property's name, unique among the properties of its entity's class
	// (SendTable::GetUniqueName): the table and name, or the path of data
	// table properties to it where a table is reached more than once.
	std::string GetUniqueName() const;

private:
	const IBaseEntity* m_Owner;
	size_t m_Index;
};
} // namespace demomend
