#pragma once

#include "world/GameEventDataType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace demomend
{
// One event the server may send: its id, name and typed keys.
struct GameEventDeclaration
{
	struct Key
	{
		std::string m_Name;
		GameEventDataType m_Type = GameEventDataType::Local;
	};

	int32_t m_ID = 0;
	std::string m_Name;
	std::vector<Key> m_Keys;

	// Made by IndexKeys once the keys are read, so that an event is decoded
	// and written without comparing names:
	//  - for each key, the position of the last key of its name, whose value
	//    is the one an event keeps for the name;
	//  - the positions of the keys that are the last of their name, in the
	//    order of their names.
	std::vector<uint32_t> m_KeptKey{};
	std::vector<uint32_t> m_KeysByName{};

	void IndexKeys();
	// Whether IndexKeys has seen the keys as they are.
	bool IsIndexed() const { return m_KeptKey.size() == m_Keys.size(); }
};
} // namespace demomend
