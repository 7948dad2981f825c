#include "net/NetSetConVarMessage.h"

#include "world/WorldState.h"

void NetSetConVarMessage::ReadElement(BitIOReader& reader)
{
	unsigned char count;
	reader.Read(count, 8);
	m_ConVars.clear();
	m_ConVars.reserve(count);
	for (unsigned i = 0; i < count; ++i)
	{
		std::string name = reader.ReadString(BitIOReader::NoLimit);
		std::string value = reader.ReadString(BitIOReader::NoLimit);
		m_ConVars.emplace_back(std::move(name), std::move(value));
	}
}

void NetSetConVarMessage::WriteElement(BitIOWriter& writer) const
{
	// The count field holds the low 8 bits of the number of pairs.
	writer.WriteUBits(m_ConVars.size(), 8);
	for (const auto& [name, value] : m_ConVars)
	{
		writer.WriteString(name);
		writer.WriteString(value);
	}
}

void NetSetConVarMessage::ApplyWorldState(WorldState& world)
{
	for (const auto& [name, value] : m_ConVars)
	{
		world.m_Events.Notify(&IWorldEventListener::OnConVar, std::string_view(name), std::string_view(value));
		world.m_ConVars.insert_or_assign(name, value);
	}
}

std::ostream& NetSetConVarMessage::Describe(std::ostream& os) const
{
	os << "net_SetConVar: " << m_ConVars.size() << " cvars";
	if (!m_ConVars.empty())
		os << ", \"" << m_ConVars.front().first << "\"=\"" << m_ConVars.front().second << '"';
	return os;
}
