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
};
} // namespace demomend
