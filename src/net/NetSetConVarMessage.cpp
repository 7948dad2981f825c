/*
 * Carries a counted list of name and value strings and applies it to the world's console variables
 * in wire order.
 */
#include "net/NetSetConVarMessage.h"

#include "world/WorldState.h"

namespace demomend
{
template<typename Self, typename IO>
void NetSetConVarMessage::Fields(Self& self, IO& io)
{
	// The count field holds the low 8 bits of the number of pairs.
	unsigned char count = static_cast<unsigned char>(self.m_ConVars.size());
	io.Bits(nullptr, count, 8);
	if constexpr (IO::Reading)
	{
		// Clearing first empties strings left by an earlier read; resizing then makes the pairs
		// that the loop below fills.
		self.m_ConVars.clear();
		self.m_ConVars.resize(count);
	}
	for (auto& [name, value] : self.m_ConVars)
	{
		io.String(nullptr, name);
		io.String(nullptr, value);
	}
}

DEMOMEND_NET_MESSAGE_FIELDS(NetSetConVarMessage)

void NetSetConVarMessage::ApplyWorldState(WorldState& world)
{
	for (const auto& [name, value] : m_ConVars)
	{
		// Listeners are told before the value is stored. A name sent twice is announced twice, and
		// its last value stays.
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
} // namespace demomend
