#include "world/GameEvent.h"

#include "bitio/BitAppender.h"
#include "bitio/BitIOReader.h"
#include "bitio/MalformedDemo.h"
#include "bitio/BitIOWriter.h"
#include "bitio/ParseException.h"

#include <stdexcept>
#include <string>

namespace demomend
{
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
	event->m_DeclarationIndex = id;

	for (const GameEventDeclaration::Key& key : declaration.m_Keys)
		event->m_Values.insert_or_assign(key.m_Name, ReadValue(data, key.m_Type));
	return event;
}

GameEvent::Value GameEvent::ReadValue(BitIOReader& data, GameEventDataType type)
{
	switch (type)
	{
	case GameEventDataType::String:
		return data.ReadString(BitIOReader::NoLimit);
	case GameEventDataType::Float:
	{
		float f;
		data.Read(f, 32);
		return f;
	}
	case GameEventDataType::Long:
	{
		int32_t l;
		data.Read(l, 32);
		return l;
	}
	case GameEventDataType::Short:
	{
		short s;
		data.Read(s, 16);
		return int32_t(s);
	}
	case GameEventDataType::Byte:
	{
		unsigned char b;
		data.Read(b, 8);
		return int32_t(b);
	}
	case GameEventDataType::Bool:
	{
		unsigned char b;
		data.Read(b, 1);
		return b != 0;
	}
	default:
		throw MalformedDemo("Unknown GameEventDataType");
	}
}

template<typename Writer>
void GameEvent::WriteValue(Writer& writer, GameEventDataType type, const Value& value)
{
	switch (type)
	{
	case GameEventDataType::String:
		writer.WriteString(std::get<std::string>(value));
		return;
	case GameEventDataType::Float:
		writer.Write(std::get<float>(value), 32);
		return;
	case GameEventDataType::Long:
		writer.WriteUBits(static_cast<uint32_t>(std::get<int32_t>(value)), 32);
		return;
	case GameEventDataType::Short:
		writer.WriteUBits(static_cast<uint32_t>(std::get<int32_t>(value)), 16);
		return;
	case GameEventDataType::Byte:
		writer.WriteUBits(static_cast<uint32_t>(std::get<int32_t>(value)), 8);
		return;
	case GameEventDataType::Bool:
		writer.WriteUBits(std::get<bool>(value) ? 1 : 0, 1);
		return;
	default:
		throw MalformedDemo("Unknown GameEventDataType");
	}
}

template void GameEvent::WriteValue(BitIOWriter&, GameEventDataType, const Value&);
template void GameEvent::WriteValue(BitAppender&, GameEventDataType, const Value&);

void GameEvent::Encode(BitIOWriter& writer) const
{
	if (!m_Declaration)
		throw std::logic_error("a game event without a declaration has no coding");
	writer.WriteUBits(m_DeclarationIndex, 9);
	for (const GameEventDeclaration::Key& key : m_Declaration->m_Keys)
	{
		const auto it = m_Values.find(key.m_Name);
		if (it == m_Values.end())
			throw std::logic_error("game event " + m_Declaration->m_Name + " has no value for key " + key.m_Name);
		WriteValue(writer, key.m_Type, it->second);
	}
}
} // namespace demomend
