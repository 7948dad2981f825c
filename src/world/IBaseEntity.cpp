#include "world/IBaseEntity.h"

#include "bitio/BitCursor.h"
#include "bitio/ParseException.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "world/WorldState.h"

#include <string>

namespace demomend
{
IBaseEntity::IBaseEntity(std::weak_ptr<WorldState> world, std::shared_ptr<ServerClass> serverClass,
	std::shared_ptr<SendTable> sendTable)
	: m_World(std::move(world)), m_SendTable(std::move(sendTable)), m_ServerClass(std::move(serverClass))
{
	if (m_SendTable)
	{
		// The table's codings own every definition; the entity holds them, so
		// its properties point at their definitions without counting.
		m_Codings = m_SendTable->GetFlatCodings();
		m_CodingData = m_Codings->m_Codings.data();
		const auto& definitions = m_Codings->m_Definitions;
		if (const std::shared_ptr<WorldState> owner = m_World.lock())
		{
			// The most the values can take once decoded: the property
			// records, plus the buffers and cells made on first decode.
			const uint64_t bytes = definitions.size() * sizeof(EntityProperty) + m_Codings->m_ValueStorageBytes;
			owner->ChargeEntityMemory(bytes, GetClassName());
			m_ChargedMemory = bytes;
		}
		m_PropertyValues.reserve(definitions.size());
		for (const auto& definition : definitions)
			m_PropertyValues.emplace_back(definition.get(), this);
	}
}

IBaseEntity::~IBaseEntity()
{
	if (m_ChargedMemory)
	{
		if (const std::shared_ptr<WorldState> owner = m_World.lock())
			owner->ReturnEntityMemory(m_ChargedMemory);
	}
}

std::string IBaseEntity::GetPropertyName(size_t index, Budget* budget) const
{
	return m_SendTable ? m_SendTable->GetUniqueName(index, budget) : std::string();
}

const char* IBaseEntity::GetClassName() const
{
	return m_ServerClass ? m_ServerClass->m_ClassName.c_str() : "(no server class)";
}

bool IBaseEntity::HasLayoutOf(const std::shared_ptr<ServerClass>& serverClass) const
{
	if (m_ServerClass != serverClass || m_SendTable != (serverClass ? serverClass->m_DataTable : nullptr))
		return false;
	return !m_SendTable || m_SendTable->GetFlatCodings() == m_Codings;
}

uint32_t IBaseEntity::ReadDelta(BitIOReader& reader, int32_t tick)
{
	BitCursor cursor(reader);
	const uint32_t count = ReadDelta(cursor, tick);
	cursor.Sync();
	return count;
}

uint32_t IBaseEntity::ReadDelta(BitCursor& cursor, int32_t tick)
{
	return Read<true>(cursor, tick);
}

uint32_t IBaseEntity::ReadBaseline(BitIOReader& reader)
{
	BitCursor cursor(reader);
	const uint32_t count = Read<false>(cursor, 0);
	cursor.Sync();
	return count;
}

template<bool FromDelta>
uint32_t IBaseEntity::Read(BitCursor& outer, int32_t tick)
{
	uint32_t delta = 0;
	if constexpr (FromDelta)
	{
		delta = ++m_Deltas;
		if (delta == 0) [[unlikely]]
			delta = m_Deltas = 1;
	}
	BitCursor cursor(outer);
	EntityProperty* const properties = m_PropertyValues.data();
	const PropertyCoding* const codings = m_CodingData;
	const size_t propertyCount = m_PropertyValues.size();
	uint32_t last = UINT32_MAX;
	uint32_t count = 0;
	uint32_t increment;
	while (cursor.ReadFlaggedUBitVar(increment))
	{
		last += increment + 1;
		if (last == UINT32_MAX)
			break;
		if (last >= propertyCount) [[unlikely]]
			ThrowPropertyIndex(last);

		EntityProperty& property = properties[last];
		property.m_ChangedTick = tick;
		property.m_Delta = delta;
		// The callbacks are asked first: whether the value changed follows
		// the data, whether there are callbacks hardly ever changes.
		const bool changed = codings[last].Decode(cursor, property.m_Value);
		if (!property.m_Callbacks.empty() && changed) [[unlikely]]
		{
			for (const auto& callback : property.m_Callbacks)
				callback(property);
		}
		++count;
	}
	outer.Resume(cursor);
	if (count > 0 && !m_UpdateCallbacks.empty()) [[unlikely]]
	{
		for (const auto& callback : m_UpdateCallbacks)
			callback(*this);
	}
	return count;
}

void IBaseEntity::ThrowPropertyIndex(uint32_t index) const
{
	throw ParseException("Property index " + std::to_string(index) + " is beyond the " +
		std::to_string(m_PropertyValues.size()) + " properties of server class " + GetClassName());
}
} // namespace demomend
