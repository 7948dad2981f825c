#pragma once

#include "world/GameEventDeclaration.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class BitIOReader;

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

	// The declaration in the world's list. It stays valid until the world's
	// declaration list is replaced; an event is not meant to be kept longer.
	const GameEventDeclaration* m_Declaration = nullptr;
	// A later key of the same name replaces the earlier value.
	std::map<std::string, Value> m_Values;
};
