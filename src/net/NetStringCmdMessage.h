#pragma once

#include "net/NetMessage.h"

#include <string>
#include <string_view>
#include <utility>

namespace demomend
{
// net_StringCmd: a console command line.
class NetStringCmdMessage final : public NetMessage<NetStringCmdMessage, NetMessageType::NET_STRINGCMD>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// Tells OnStringCommand the command word and its arguments.
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	// The command word (before the first space) and the arguments (after it,
	// without one final line feed), as views into m_Command. A text without a
	// space is all command word, less a final line feed, with no arguments.
	std::pair<std::string_view, std::string_view> Split() const;

	std::string m_Command;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
