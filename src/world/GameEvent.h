#pragma once

#include "world/GameEventDeclaration.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace demomend
{
class BitIOReader;
class BitIOWriter;

// One decoded game event: its declaration and a value for each of its keys.
class GameEvent
{
public:
	using Value = std::variant<bool, int32_t, float, std::string>;

	// Decodes an event from the start of its payload against the world's
	// declarations: a 9-bit index into the list, then one value per key of
	// that declaration. Raises ParseException for an index without a
	// declaration and std::logic_error "Unknown GameEventDataType" for a key
	// whose type has no value coding; bits after the last key are not read.
	static std::shared_ptr<GameEvent> Decode(BitIOReader& data, const std::vector<GameEventDeclaration>& declarations);
	// The same into an event made before, whose values' storage is used
	// again.
	static void DecodeInto(GameEvent& event, BitIOReader& data, const std::vector<GameEventDeclaration>& declarations);

	// One key's value as it is coded: the reading Decode does, and the
	// writing that gives the same bits back. Both raise std::logic_error
	// "Unknown GameEventDataType" for a type without a value coding; writing
	// a value of another type than the key's raises std::bad_variant_access.
	static Value ReadValue(BitIOReader& data, GameEventDataType type);
	// Writer is BitIOWriter or BitAppender.
	template<typename Writer>
	static void WriteValue(Writer& writer, GameEventDataType type, const Value& value);

	// The event coded again from its values: the 9-bit index of its
	// declaration in the list, then each key's value (the value kept for its
	// name, so a key whose name repeats writes the later key's value).
	void Encode(BitIOWriter& writer) const;

	// The value kept for a key name: that of the last key of the name.
	// Null when the declaration has no key of that name.
	const Value* Find(std::string_view name) const;
	// The value kept for the name of key `key` of the declaration.
	const Value& KeptValue(size_t key) const;

	// Calls `visit(name, value)` for each name of the declaration's keys,
	// once, with the value kept for it, in the order of the names.
	template<typename Visit>
	void ForEachByName(Visit&& visit) const
	{
		if (!m_Declaration)
			return;
		for (const uint32_t key : KeysByName())
			visit(std::string_view(m_Declaration->m_Keys[key].m_Name), m_Values[key]);
	}

	// The declaration in the world's list. It stays valid until the world's
	// declaration list is replaced; an event is not meant to be kept longer.
	const GameEventDeclaration* m_Declaration = nullptr;
	// Its index in the world's list, which is what the event records.
	uint32_t m_DeclarationIndex = 0;
	// One value for each key of the declaration, in its order; a key whose
	// name a later key repeats holds its own value, which the event does not
	// keep for the name (Find, KeptValue).
	std::vector<Value> m_Values;

private:
	// The declaration's index of its keys, or one made for it when the
	// declaration was not indexed.
	const std::vector<uint32_t>& KeysByName() const;
	const GameEventDeclaration& Indexed() const;
	mutable std::unique_ptr<GameEventDeclaration> m_OwnIndex;
};
} // namespace demomend
