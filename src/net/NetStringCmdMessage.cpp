/*
 * Carries a command line as one string, which ApplyWorldState splits into command and arguments
 * for the listeners without changing any world field itself.
 */
#include "net/NetStringCmdMessage.h"

#include "world/WorldState.h"

namespace demomend
{
template<typename Self, typename IO>
void NetStringCmdMessage::Fields(Self& self, IO& io)
{
	io.String(nullptr, self.m_Command);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetStringCmdMessage)

std::pair<std::string_view, std::string_view> NetStringCmdMessage::Split() const
{
	const auto withoutLineFeed = [](std::string_view text) {
		if (!text.empty() && text.back() == '\n')
			text.remove_suffix(1);
		return text;
	};
	const std::string_view text = m_Command;
	const size_t space = text.find(' ');
	if (space == std::string_view::npos)
		return { withoutLineFeed(text), std::string_view() };
	// "say hi there\n" gives "say" and "hi there". Both views point into m_Command, so they hold
	// only while it lives unchanged.
	return { text.substr(0, space), withoutLineFeed(text.substr(space + 1)) };
}

void NetStringCmdMessage::ApplyWorldState(WorldState& world)
{
	const auto [command, arguments] = Split();
	world.m_Events.Notify(&IWorldEventListener::OnStringCommand, command, arguments);
}

std::ostream& NetStringCmdMessage::Describe(std::ostream& os) const
{
	return os << "net_StringCmd: \"" << m_Command << '"';
}
} // namespace demomend
