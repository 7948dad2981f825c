/*
 * Forwards each query to the owning entity by the stored index and caches nothing, so later
 * changes show through; the index must lie within the owner's arrays.
 */
#include "world/EntityProperty.h"

#include "world/IBaseEntity.h"

namespace demomend
{
const PropertyValue& EntityProperty::Value() const
{
	return m_Owner->Values()[m_Index];
}

int32_t EntityProperty::ChangedTick() const
{
	return m_Owner->Stamps()[m_Index].m_ChangedTick;
}

uint32_t EntityProperty::Delta() const
{
	return m_Owner->Stamps()[m_Index].m_Delta;
}

const SendPropDefinition* EntityProperty::Definition() const
{
	return m_Owner->Definition(m_Index);
}

std::string EntityProperty::GetUniqueName() const
{
	return m_Owner->GetPropertyName(m_Index);
}
} // namespace demomend
