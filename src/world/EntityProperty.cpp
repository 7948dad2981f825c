#include "world/EntityProperty.h"

#include "world/IBaseEntity.h"

namespace demomend
{
std::string EntityProperty::GetUniqueName() const
{
	return m_Owner->GetPropertyName(static_cast<size_t>(this - m_Owner->m_PropertyValues.data()));
}
} // namespace demomend
