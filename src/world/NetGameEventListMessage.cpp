/*
 * Converts a list of game event declarations between its bit form and memory, and installs a copy
 * in the world. Each declaration is an ID, a name and then keys, type before name. No key count is
 * stored: a bare Local type ends the keys, so the reader and writer must agree on it.
 */
#include "world/NetGameEventListMessage.h"

#include "world/WorldState.h"

#include "bitio/Budget.h"

namespace demomend
{
void NetGameEventListMessage::ReadElement(BitIOReader& reader)
{
	const unsigned int count = reader.Read<unsigned int>("eventsCount", 9);
	reader.Read("m_BitCount", m_BitCount, 20);
	m_Declarations.clear();
	m_Declarations.reserve(count);
	for (unsigned i = 0; i < count; ++i)
	{
		GameEventDeclaration& declaration = m_Declarations.emplace_back();
		reader.Read("m_ID", declaration.m_ID, 9);
		declaration.m_Name = reader.ReadString("m_Name", BitIOReader::NoLimit);
		for (;;)
		{
			const GameEventDataType type = reader.Read<GameEventDataType>("GameEventDataType", 3);
			// Local has no name after it; reading one here would consume the next declaration's
			// bits.
			if (type == GameEventDataType::Local)
				break;
			// The list while it grows, and the world's copy.
			DecodeBudgets::ChargeDecoded(3 * sizeof(GameEventDeclaration::Key));
			declaration.m_Keys.push_back({ reader.ReadString("name", BitIOReader::NoLimit), type });
		}
		// Its two lists of key positions, here and in the world's copy.
		DecodeBudgets::ChargeDecoded(4 * sizeof(uint32_t) * declaration.m_Keys.size());
		// Runs once the key list is complete, since it indexes positions in it.
		declaration.IndexKeys();
	}
}

void NetGameEventListMessage::WriteElement(BitIOWriter& writer) const
{
	writer.WriteUBits(m_Declarations.size(), 9);
	writer.WriteUBits(m_BitCount, 20);
	for (const GameEventDeclaration& declaration : m_Declarations)
	{
		writer.WriteUBits(static_cast<uint32_t>(declaration.m_ID), 9);
		writer.WriteString(declaration.m_Name);
		for (const GameEventDeclaration::Key& key : declaration.m_Keys)
		{
			writer.Write(key.m_Type, 3);
			writer.WriteString(key.m_Name);
		}
		writer.Write(GameEventDataType::Local, 3);
	}
}

void NetGameEventListMessage::ApplyWorldState(WorldState& world)
{
	// The message keeps its own list; the world still holds the old one during the query and the
	// new one by the time of the notification.
	std::vector<GameEventDeclaration> declarations = m_Declarations;
	world.m_Events.Query(&IWorldEventListener::OnGameEventListChanging, declarations);
	world.m_GameEventDeclarations = std::move(declarations);
	world.m_Events.Notify(&IWorldEventListener::OnGameEventListChanged);
}

std::ostream& NetGameEventListMessage::Describe(std::ostream& os) const
{
	// Rounds up to whole bytes: 17 bits give 24 / 8 = 3.
	return os << "svc_GameEventList: number " << m_Declarations.size() << ", bytes " << (m_BitCount + 7) / 8;
}
} // namespace demomend
