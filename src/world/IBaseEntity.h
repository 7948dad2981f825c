#pragma once

#include "datatables/PropertyCoding.h"
#include "datatables/SendTable.h"
#include "world/EntityProperty.h"
#include "world/IPropertySet.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace demomend
{
class BitCursor;
class Budget;
class BitIOReader;
class ServerClass;
class WorldState;

// An instance of a server class: one value per flattened property of the
// class's send table, changed by property deltas.
//
// The properties are kept dense, in flat order: the 16-byte value cells in
// one array and the stamps (tick and delta number) in another, both in one
// allocation, so that a delta touches 24 bytes a property and the often
// changing properties at the front of the list share cache lines. The
// definitions are the codings' (FlatCodings::m_Definitions), and the few
// properties with change callbacks are listed apart. The object starts a
// cache line, which holds all that a delta reads of it.
class alignas(64) IBaseEntity : public IPropertySet
{
public:
	using UpdateCallback = std::function<void(IBaseEntity&)>;
	// Called when a decode changed the property's value.
	using PropertyCallback = std::function<void(const EntityProperty&)>;

	~IBaseEntity() override;

	virtual bool IsTempEntity() const = 0;

	// Reads one property delta: a run of (1 bit, index increment, value)
	// ended by a 0 bit or by an increment that reaches index 0xFFFFFFFF.
	// Every property read gets `tick`. Returns the number of properties read.
	uint32_t ReadDelta(BitIOReader& reader, int32_t tick);
	// The same on a cursor, for loops that decode many records.
	uint32_t ReadDelta(BitCursor& cursor, int32_t tick);
	// Reads a baseline, which has the form of a delta: its properties get
	// tick 0 and are not counted as decoded by a delta (m_Delta 0).
	uint32_t ReadBaseline(BitIOReader& reader);

	// How the entity's properties are decoded; empty when it has no table.
	const std::shared_ptr<const SendTable::FlatCodings>& GetCodings() const { return m_Codings; }

	// The unique name of property `index` (EntityProperty::GetUniqueName),
	// made for this call; what naming the class's properties takes the
	// first time is charged to `budget`, when one is given.
	std::string GetPropertyName(size_t index, Budget* budget = nullptr) const;

	// The name of the class for messages; a placeholder when there is none.
	const char* GetClassName() const;

	// Whether the entity's properties are those an entity of the class would
	// be built with now: same class, same table, same flattened codings.
	bool HasLayoutOf(const std::shared_ptr<ServerClass>& serverClass) const;

	// The codings the properties were made from; they own the definitions.
	const std::shared_ptr<const SendTable::FlatCodings>& GetFlatCodings() const { return m_Codings; }

	// The properties, one for each flattened property of the table.
	size_t PropertyCount() const { return m_PropertyCount; }
	// A look at property `index`; std::out_of_range beyond the list.
	EntityProperty Property(size_t index) const;
	std::span<const PropertyValue> Values() const { return { m_Values, m_PropertyCount }; }
	std::span<const PropertyStamp> Stamps() const { return { StampData(), m_PropertyCount }; }
	const SendPropDefinition* Definition(size_t index) const { return m_Codings->m_Definitions[index].get(); }

	// Adds a callback for changes of property `index`; std::out_of_range
	// beyond the list.
	void AddPropertyCallback(size_t index, PropertyCallback callback);

	// Gives the properties the values and ticks of an entity of the same
	// layout (HasLayoutOf); every delta number becomes 0. Values that own
	// nothing are copied as one block, strings and arrays cell by cell.
	void CopyPropertiesFrom(const IBaseEntity& from);

	// Prepares a reused entity for a baseline: strings become empty (keeping
	// their buffers), arrays of other types lose their storage, numbers keep
	// their values; every stamp becomes 0.
	void ResetProperties();

private:
	// What every delta reads of the entity comes first, in the cache line
	// that starts the object (after the pointer to the virtual table): an
	// update of an entity whose object is out of the cache waits for one
	// line, not three.
	//
	// m_PropertyCount values, then as many stamps, in one block.
	PropertyValue* m_Values = nullptr;
	// How each property is decoded, shared by the entities of the table.
	const PackedCoding* m_PackedData = nullptr;
	uint32_t m_PropertyCount = 0;

public:
	// The deltas read so far (never 0 once one was): the properties the
	// last one decoded have this number in m_Delta.
	uint32_t m_Deltas = 0;
	// Called after a delta that read at least one property.
	std::vector<UpdateCallback> m_UpdateCallbacks;

private:
	// Whether m_PropertyCallbacks has any.
	bool m_HasPropertyCallbacks = false;

public:
	std::weak_ptr<WorldState> m_World;
	std::shared_ptr<SendTable> m_SendTable;
	std::shared_ptr<ServerClass> m_ServerClass;

protected:
	// Builds the property list from the send table's flattened properties
	// (none when the class has no table).
	IBaseEntity(std::weak_ptr<WorldState> world, std::shared_ptr<ServerClass> serverClass,
		std::shared_ptr<SendTable> sendTable);

	IBaseEntity(const IBaseEntity&) = delete;
	IBaseEntity& operator=(const IBaseEntity&) = delete;

private:
	template<bool FromDelta, bool Callbacks>
	uint32_t Read(BitCursor& cursor, int32_t tick);
	// The delta loop near the end of the range, from property `last` on,
	// with range checks on every read; returns `count` plus the properties
	// it read.
	template<bool Callbacks>
	[[gnu::noinline]] uint32_t ReadChecked(BitCursor& cursor, uint64_t stamp, uint32_t last, uint32_t count);
	// Property `index` by its full coding on the cursor, from `bitPosition`
	// on; returns where it ended.
	[[gnu::noinline]] uint64_t DecodeFull(BitCursor& cursor, uint64_t bitPosition, uint32_t index, bool& changed);
	template<bool FromDelta>
	uint32_t ReadWithCallbacksOrNot(BitCursor& cursor, int32_t tick);
	void CallPropertyCallbacks(uint32_t index) const;
	[[noreturn]] void ThrowPropertyIndex(uint32_t index) const;
	void FreeProperties() noexcept;

	// The stamps, after the values.
	PropertyStamp* StampData() const { return reinterpret_cast<PropertyStamp*>(m_Values + m_PropertyCount); }

	// The codings the packed ones were made of (m_PackedData).
	std::shared_ptr<const SendTable::FlatCodings> m_Codings;
	const PropertyCoding* m_CodingData = nullptr;
	// The properties that have change callbacks, by index, in the order the
	// callbacks were added; nearly always empty.
	std::vector<std::pair<uint32_t, PropertyCallback>> m_PropertyCallbacks;
	// What this entity took of its world's entity memory budget.
	uint64_t m_ChargedMemory = 0;
};
} // namespace demomend
