#pragma once

#include "world/GameEventDeclaration.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace demomend
{
class BitIOReader;
class BitIOWriter;

// One decoded game event: its declaration and a value per key name.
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

	// One key's value as it is coded: the reading Decode does, and the
	// writing that gives the same bits back. Both raise std::logic_error
	// "Unknown GameEventDataType" for a type without a value coding; writing
	// a value of another type than the key's raises std::bad_variant_access.
	static Value ReadValue(BitIOReader& data, GameEventDataType type);
	// Writer is BitIOWriter or BitAppender.
	template<typename Writer>
	static void WriteValue(Writer& writer, GameEventDataType type, const Value& value);

	// The event coded again from its values: the 9-bit index of its
	// declaration in the list, then each key's value (by its name, so a key whose name
	// repeats writes the value that was kept).
	void Encode(BitIOWriter& writer) const;

	// The declaration in the world's list. It stays valid until the world's
	// declaration list is replaced; an event is not meant to be kept longer.
	const GameEventDeclaration* m_Declaration = nullptr;
	// Its index in the world's list, which is what the event records.
	uint32_t m_DeclarationIndex = 0;
	// A later key of the same name replaces the earlier value.
	std::map<std::string, Value> m_Values;
};
} // namespace demomend
