#include "world/IBaseEntity.h"

#include "bitio/BitIOReader.h"
#include "bitio/ParseException.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"

#include <string>

IBaseEntity::IBaseEntity(std::weak_ptr<WorldState> world, std::shared_ptr<ServerClass> serverClass,
	std::shared_ptr<SendTable> sendTable)
	: m_World(std::move(world)), m_SendTable(std::move(sendTable)), m_ServerClass(std::move(serverClass))
{
	if (m_SendTable)
	{
		const auto& flat = m_SendTable->m_FlatProperties;
		m_PropertyValues.reserve(flat.size());
		for (const auto& definition : flat)
			m_PropertyValues.emplace_back(definition, this);
	}
}

IBaseEntity::~IBaseEntity() = default;

const char* IBaseEntity::GetClassName() const
{
	return m_ServerClass ? m_ServerClass->m_ClassName.c_str() : "(no server class)";
}

uint32_t IBaseEntity::ReadDelta(BitIOReader& reader, int32_t tick)
{
	EntityProperty* const properties = m_PropertyValues.data();
	const size_t propertyCount = m_PropertyValues.size();
	uint32_t last = UINT32_MAX;
	uint32_t count = 0;
	while (reader.ReadUBits(1, BitIOTypeName<unsigned char>::Name))
	{
		last += reader.ReadUBitVar() + 1;
		if (last == UINT32_MAX)
			break;
		if (last >= propertyCount) [[unlikely]]
			throw ParseException("Property index " + std::to_string(last) + " is beyond the " +
				std::to_string(propertyCount) + " properties of server class " + GetClassName());

		EntityProperty& property = properties[last];
		property.m_ChangedTick = tick;
		if (property.m_Definition->DecodeValue(reader, property.m_Value) && !property.m_Callbacks.empty())
		{
			for (const auto& callback : property.m_Callbacks)
				callback(property);
		}
		++count;
	}
	if (count > 0)
	{
		for (const auto& callback : m_UpdateCallbacks)
			callback(*this);
	}
	return count;
}
