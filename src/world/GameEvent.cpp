#include "world/GameEvent.h"

#include "bitio/BitIOReader.h"
#include "bitio/ParseException.h"

#include <stdexcept>
#include <string>

std::shared_ptr<GameEvent> GameEvent::Decode(BitIOReader& data, const std::vector<GameEventDeclaration>& declarations)
{
	unsigned int id;
	data.Read(id, 9);
	if (id >= declarations.size())
		throw ParseException("game event id " + std::to_string(id) + " has no declaration (" +
			std::to_string(declarations.size()) + " declared)");

	auto event = std::make_shared<GameEvent>();
	const GameEventDeclaration& declaration = declarations[id];
	event->m_Declaration = &declaration;

	for (const GameEventDeclaration::Key& key : declaration.m_Keys)
	{
		Value value;
		switch (key.m_Type)
		{
		case GameEventDataType::String:
			value = data.ReadString(BitIOReader::NoLimit);
			break;
		case GameEventDataType::Float:
		{
			float f;
			data.Read(f, 32);
			value = f;
			break;
		}
		case GameEventDataType::Long:
		{
			int32_t l;
			data.Read(l, 32);
			value = l;
			break;
		}
		case GameEventDataType::Short:
		{
			short s;
			data.Read(s, 16);
			value = int32_t(s);
			break;
		}
		case GameEventDataType::Byte:
		{
			unsigned char b;
			data.Read(b, 8);
			value = int32_t(b);
			break;
		}
		case GameEventDataType::Bool:
		{
			unsigned char b;
			data.Read(b, 1);
			value = b != 0;
			break;
		}
		default:
			throw std::logic_error("Unknown GameEventDataType");
		}
		event->m_Values.insert_or_assign(key.m_Name, std::move(value));
	}
	return event;
}
