#include "world/IBaseEntity.h"

#include "bitio/BitCursor.h"
#include "bitio/ParseException.h"
#include "bitio/UncheckedCursor.h"
#include "bitio/WindowReads.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "world/WorldState.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace demomend
{
IBaseEntity::IBaseEntity(std::weak_ptr<WorldState> world, std::shared_ptr<ServerClass> serverClass,
	std::shared_ptr<SendTable> sendTable)
	: m_World(std::move(world)), m_SendTable(std::move(sendTable)), m_ServerClass(std::move(serverClass))
{
	if (!m_SendTable)
		return;
	// The table's codings own every definition; the entity holds them, so
	// that the definitions are reached through them without counting.
	m_Codings = m_SendTable->GetFlatCodings();
	m_CodingData = m_Codings->m_Codings.data();
	m_PackedData = m_Codings->m_Packed.data();
	const size_t count = m_Codings->m_Definitions.size();
	constexpr size_t PropertyBytes = sizeof(PropertyValue) + sizeof(PropertyStamp);
	if (const std::shared_ptr<WorldState> owner = m_World.lock())
	{
		// The most the values can take once decoded: the cells and stamps,
		// plus the buffers and cells made on first decode.
		const uint64_t bytes = count * PropertyBytes + m_Codings->m_ValueStorageBytes;
		owner->ChargeEntityMemory(bytes, GetClassName());
		m_ChargedMemory = bytes;
	}
	if (count == 0)
		return;
	// Zero cells and stamps: the defaults of every property.
	void* block = ::operator new(count * PropertyBytes);
	m_Values = static_cast<PropertyValue*>(block);
	m_PropertyCount = static_cast<uint32_t>(count);
	std::uninitialized_value_construct_n(m_Values, count);
	std::uninitialized_value_construct_n(StampData(), count);
}

IBaseEntity::~IBaseEntity()
{
	FreeProperties();
	if (m_ChargedMemory)
	{
		if (const std::shared_ptr<WorldState> owner = m_World.lock())
			owner->ReturnEntityMemory(m_ChargedMemory);
	}
}

void IBaseEntity::FreeProperties() noexcept
{
	if (!m_Values)
		return;
	// Only strings and arrays own anything; the other cells end as bytes.
	for (const uint32_t index : m_Codings->m_OwningProperties)
		m_Values[index].Release();
	::operator delete(static_cast<void*>(m_Values));
	m_Values = nullptr;
	m_PropertyCount = 0;
}

EntityProperty IBaseEntity::Property(size_t index) const
{
	if (index >= m_PropertyCount)
		throw std::out_of_range("Property " + std::to_string(index) + " of an entity of " +
			std::to_string(m_PropertyCount) + " properties");
	return EntityProperty(*this, index);
}

void IBaseEntity::AddPropertyCallback(size_t index, PropertyCallback callback)
{
	if (index >= m_PropertyCount)
		throw std::out_of_range("Property " + std::to_string(index) + " of an entity of " +
			std::to_string(m_PropertyCount) + " properties");
	m_PropertyCallbacks.emplace_back(static_cast<uint32_t>(index), std::move(callback));
	m_HasPropertyCallbacks = true;
}

void IBaseEntity::CopyPropertiesFrom(const IBaseEntity& from)
{
	const size_t count = std::min(m_PropertyCount, from.m_PropertyCount);
	PropertyStamp* const stamps = StampData();
	const PropertyStamp* const fromStamps = from.StampData();
	for (size_t i = 0; i < count; ++i)
		stamps[i] = PropertyStamp{ fromStamps[i].m_ChangedTick, 0 };
	if (!m_Codings || from.m_Codings != m_Codings)
	{
		// Another layout: which cells own storage may differ.
		for (size_t i = 0; i < count; ++i)
			m_Values[i] = from.m_Values[i];
		return;
	}
	// Between the strings and arrays the cells are plain bytes on both sides.
	size_t next = 0;
	const auto copyPlain = [&](size_t end) {
		if (end > next)
			std::memcpy(static_cast<void*>(m_Values + next), static_cast<const void*>(from.m_Values + next),
				(end - next) * sizeof(PropertyValue));
	};
	for (const uint32_t owning : m_Codings->m_OwningProperties)
	{
		if (owning >= count)
			break;
		copyPlain(owning);
		m_Values[owning] = from.m_Values[owning];
		next = owning + 1;
	}
	copyPlain(count);
}

void IBaseEntity::ResetProperties()
{
	std::fill_n(StampData(), m_PropertyCount, PropertyStamp{});
	if (!m_Codings)
		return;
	for (const uint32_t index : m_Codings->m_OwningProperties)
		m_Codings->m_Definitions[index]->ResetValue(m_Values[index]);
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
	return ReadWithCallbacksOrNot<true>(cursor, tick);
}

uint32_t IBaseEntity::ReadBaseline(BitIOReader& reader)
{
	BitCursor cursor(reader);
	const uint32_t count = ReadWithCallbacksOrNot<false>(cursor, 0);
	cursor.Sync();
	return count;
}

template<bool FromDelta>
uint32_t IBaseEntity::ReadWithCallbacksOrNot(BitCursor& cursor, int32_t tick)
{
	if (!m_HasPropertyCallbacks) [[likely]]
		return Read<FromDelta, false>(cursor, tick);
	return Read<FromDelta, true>(cursor, tick);
}

namespace
{
	// Whether a 1-bit flag and, when it is 1, the UBitVar after it, whose
	// bits start `bits`, end within `remaining` bits.
	bool FlaggedUBitVarFits(uint64_t bits, uint64_t remaining)
	{
		if (remaining == 0)
			return false;
		if (!(bits & 1))
			return true;
		return remaining >= 3 && 7 + WindowReads::ExtraBits(bits >> 1) <= remaining;
	}
}

template<bool FromDelta, bool Callbacks>
uint32_t IBaseEntity::Read(BitCursor& cursor, int32_t tick)
{
	uint32_t delta = 0;
	if constexpr (FromDelta)
	{
		delta = ++m_Deltas;
		if (delta == 0) [[unlikely]]
			delta = m_Deltas = 1;
	}
	PropertyValue* const values = m_Values;
	PropertyStamp* const stamps = StampData();
	const PackedCoding* const packed = m_PackedData;
	const size_t propertyCount = m_PropertyCount;
	// Both halves of the stamp in one register and one store.
	const uint64_t stamp = std::bit_cast<uint64_t>(PropertyStamp{ tick, delta });
	uint32_t last = UINT32_MAX;
	uint32_t count = 0;

	// Each field whose longest form the range holds is read without range
	// checks, so that the loop's state (the position, the index and the
	// arrays) stays in registers. Strings, arrays, the codings that the
	// packed form leaves to the full one and values that may reach past the
	// end take the cursor out of line; a flag and increment that may reach
	// past the end hand the rest of the delta to the checked loop (which
	// fails where a read fails).
	const uint64_t end = cursor.EndBitPosition();
	UncheckedCursor fast(cursor);
	bool ended = false;
	for (;;)
	{
		const uint64_t remaining = end - fast.GetBitPosition();
		if (remaining < WindowReads::FlaggedUBitVarBits) [[unlikely]]
		{
			// Near the end (the last delta of a message): on while the flag
			// and increment are in the range, as its first bits say; what
			// does not fit is left to the checked loop.
			if (!FlaggedUBitVarFits(fast.Peek(), remaining))
				break;
		}
		uint32_t increment;
		if (!fast.ReadFlaggedUBitVar(increment))
		{
			ended = true;
			break;
		}
		last += increment + 1;
		if (last == UINT32_MAX)
		{
			ended = true;
			break;
		}
		if (last >= propertyCount) [[unlikely]]
			ThrowPropertyIndex(last);

		std::memcpy(static_cast<void*>(stamps + last), &stamp, sizeof(stamp));
		const PackedCoding& coding = packed[last];
		const auto full = [&] {
			bool changed;
			fast.MoveTo(DecodeFull(cursor, fast.GetBitPosition(), last, changed));
			return changed;
		};
		bool changed;
		if (end - fast.GetBitPosition() >= coding.m_MaxBits) [[likely]]
			changed = coding.DecodeOr(fast, values[last], full);
		else
			changed = full();
		if constexpr (Callbacks)
		{
			if (changed)
				CallPropertyCallbacks(last);
		}
		++count;
	}
	cursor.MoveTo(fast.GetBitPosition());
	if (!ended)
		count = ReadChecked<Callbacks>(cursor, stamp, last, count);

	if (count > 0 && !m_UpdateCallbacks.empty()) [[unlikely]]
	{
		for (const auto& callback : m_UpdateCallbacks)
			callback(*this);
	}
	return count;
}

uint64_t IBaseEntity::DecodeFull(BitCursor& cursor, uint64_t bitPosition, uint32_t index, bool& changed)
{
	cursor.MoveTo(bitPosition);
	changed = m_CodingData[index].Decode(cursor, m_Values[index]);
	return cursor.GetBitPosition();
}

template<bool Callbacks>
uint32_t IBaseEntity::ReadChecked(BitCursor& outer, uint64_t stamp, uint32_t last, uint32_t count)
{
	BitCursor cursor(outer);
	PropertyValue* const values = m_Values;
	PropertyStamp* const stamps = StampData();
	const PropertyCoding* const codings = m_CodingData;
	const PackedCoding* const packed = m_PackedData;
	const size_t propertyCount = m_PropertyCount;
	uint32_t increment;
	while (cursor.ReadFlaggedUBitVar(increment))
	{
		last += increment + 1;
		if (last == UINT32_MAX)
			break;
		if (last >= propertyCount) [[unlikely]]
			ThrowPropertyIndex(last);

		std::memcpy(static_cast<void*>(stamps + last), &stamp, sizeof(stamp));
		const bool changed = packed[last].Decode(cursor, values[last], codings[last]);
		if constexpr (Callbacks)
		{
			if (changed)
				CallPropertyCallbacks(last);
		}
		++count;
	}
	outer.Resume(cursor);
	return count;
}

void IBaseEntity::CallPropertyCallbacks(uint32_t index) const
{
	const EntityProperty property(*this, index);
	for (const auto& [at, callback] : m_PropertyCallbacks)
	{
		if (at == index)
			callback(property);
	}
}

void IBaseEntity::ThrowPropertyIndex(uint32_t index) const
{
	throw ParseException("Property index " + std::to_string(index) + " is beyond the " +
		std::to_string(m_PropertyCount) + " properties of server class " + GetClassName());
}
} // namespace demomend
