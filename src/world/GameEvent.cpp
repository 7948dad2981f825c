/*
 * Turns game events from bits into typed values and back, driven by the key types of a
 * declaration. Decoding picks the declaration by its index and reads one value per key in declared
 * order; encoding walks the same keys. Where a key name repeats, the last key's value counts, and
 * lookups by name as well as encoding follow that rule through an index of the keys, which an
 * event builds for itself if its declaration has none.
 */
#include "world/GameEvent.h"

#include "bitio/BitAppender.h"
#include "bitio/BitIOReader.h"
#include "bitio/MalformedDemo.h"
#include "bitio/BitIOWriter.h"
#include "bitio/ParseException.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace demomend
{
// Sorts key positions by name and treats each run of equal names as a group. The stable sort keeps
// declared order within a group, so its last member is the key to keep. For keys b, a, b the order
// is 1, 0, 2, giving m_KeptKey = {2, 1, 2} and m_KeysByName = {1, 2}.
void GameEventDeclaration::IndexKeys()
{
	const size_t count = m_Keys.size();
	m_KeptKey.resize(count);
	m_KeysByName.clear();
	// Positions by name, the later of two equal names after the earlier.
	std::vector<uint32_t> order(count);
	for (size_t k = 0; k < count; ++k)
		order[k] = static_cast<uint32_t>(k);
	std::stable_sort(order.begin(), order.end(),
		[&](uint32_t a, uint32_t b) { return m_Keys[a].m_Name < m_Keys[b].m_Name; });
	for (size_t i = 0; i < count;)
	{
		size_t end = i + 1;
		while (end < count && m_Keys[order[end]].m_Name == m_Keys[order[i]].m_Name)
			++end;
		const uint32_t kept = order[end - 1];
		for (size_t j = i; j < end; ++j)
			m_KeptKey[order[j]] = kept;
		m_KeysByName.push_back(kept);
		i = end;
	}
}

std::shared_ptr<GameEvent> GameEvent::Decode(BitIOReader& data, const std::vector<GameEventDeclaration>& declarations)
{
	auto event = std::make_shared<GameEvent>();
	DecodeInto(*event, data, declarations);
	return event;
}

void GameEvent::DecodeInto(GameEvent& event, BitIOReader& data, const std::vector<GameEventDeclaration>& declarations)
{
	unsigned int id;
	data.Read(id, 9);
	// Checked before the event is touched, so a reused event keeps its old contents when the index
	// is refused.
	if (id >= declarations.size())
		throw ParseException("game event id " + std::to_string(id) + " has no declaration (" +
			std::to_string(declarations.size()) + " declared)");

	const GameEventDeclaration& declaration = declarations[id];
	// An index built for the previous declaration would give wrong positions for the new one.
	event.m_OwnIndex.reset();
	event.m_Declaration = &declaration;
	event.m_DeclarationIndex = id;
	event.m_Values.resize(declaration.m_Keys.size());
	for (size_t k = 0; k < declaration.m_Keys.size(); ++k)
		event.m_Values[k] = ReadValue(data, declaration.m_Keys[k].m_Type);
}

// Needs m_Declaration to be set. The own index is built on first use, so this const call may
// modify the event.
const GameEventDeclaration& GameEvent::Indexed() const
{
	if (m_Declaration->IsIndexed())
		return *m_Declaration;
	if (!m_OwnIndex)
	{
		m_OwnIndex = std::make_unique<GameEventDeclaration>();
		m_OwnIndex->m_Keys = m_Declaration->m_Keys;
		m_OwnIndex->IndexKeys();
	}
	return *m_OwnIndex;
}

const std::vector<uint32_t>& GameEvent::KeysByName() const
{
	return Indexed().m_KeysByName;
}

const GameEvent::Value& GameEvent::KeptValue(size_t key) const
{
	return m_Values[Indexed().m_KeptKey[key]];
}

const GameEvent::Value* GameEvent::Find(std::string_view name) const
{
	if (!m_Declaration)
		return nullptr;
	// Searching from the back finds the last key of a repeated name, the same one KeptValue picks,
	// without needing the index.
	for (size_t k = m_Declaration->m_Keys.size(); k-- > 0;)
	{
		if (m_Declaration->m_Keys[k].m_Name == name)
			return &m_Values[k];
	}
	return nullptr;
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
		// Short is signed and Byte unsigned: all bits set give -1 here but 255 for a Byte.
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

// The template's body is visible only here, so other sources can link against just these two
// writers.
template void GameEvent::WriteValue(BitIOWriter&, GameEventDataType, const Value&);
template void GameEvent::WriteValue(BitAppender&, GameEventDataType, const Value&);

void GameEvent::Encode(BitIOWriter& writer) const
{
	if (!m_Declaration)
		throw std::logic_error("a game event without a declaration has no coding");
	// Both checks come before the first write, so neither failure leaves a partial event in the
	// writer.
	if (m_Values.size() != m_Declaration->m_Keys.size())
		throw std::logic_error("game event " + m_Declaration->m_Name + " has " + std::to_string(m_Values.size()) +
			" values for " + std::to_string(m_Declaration->m_Keys.size()) + " keys");
	writer.WriteUBits(m_DeclarationIndex, 9);
	for (size_t k = 0; k < m_Declaration->m_Keys.size(); ++k)
		WriteValue(writer, m_Declaration->m_Keys[k].m_Type, KeptValue(k));
}
} // namespace demomend
