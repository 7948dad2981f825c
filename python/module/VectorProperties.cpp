/*
 * Gathers, per class name, how many components each property has, so that Components answers with
 * two map lookups. The event handlers all pass their entity to Learn, the one place that fills the
 * map.
 */
#include "VectorProperties.h"

#include "datatables/SendPropDefinition.h"
#include "export/Utf8Text.h"
#include "world/Entity.h"
#include "world/TempEntity.h"

namespace demomend::python
{
unsigned VectorProperties::Components(std::string_view className, std::string_view property) const
{
	const auto names = m_Classes.find(className);
	if (names == m_Classes.end())
		return 0;
	const auto found = names->second.find(property);
	return found == names->second.end() ? 0 : found->second;
}

void VectorProperties::OnEntityEnteredPVS(const std::shared_ptr<Entity>& entity)
{
	Learn(*entity);
}

void VectorProperties::OnEntityUpdated(const std::shared_ptr<Entity>& entity)
{
	Learn(*entity);
}

void VectorProperties::OnTempEntity(const std::shared_ptr<TempEntity>& entity)
{
	Learn(*entity);
}

void VectorProperties::Learn(const IBaseEntity& entity)
{
	const std::shared_ptr<const SendTable::FlatCodings>& codings = entity.GetFlatCodings();
	// The insert doubles as the test for a list met before, so the loop below runs once a list and
	// not on each update.
	if (!codings || !m_Seen.insert(codings).second)
		return;
	Names& names = m_Classes[std::string(ToValidUtf8(entity.GetClassName(), m_Scratch))];
	for (size_t i = 0; i < entity.PropertyCount(); ++i)
	{
		const SendPropDefinition* definition = entity.Definition(i);
		if (!definition)
			continue;
		const uint8_t components = definition->m_Type == SendPropType::Vector ? 3
			: definition->m_Type == SendPropType::VectorXY                    ? 2
																			  : 0;
		// Non-vectors are stored as 0, the same answer Components gives for a name it cannot find.
		names[std::string(ToValidUtf8(entity.GetPropertyName(i), m_Scratch))] = components;
	}
}
} // namespace demomend::python
