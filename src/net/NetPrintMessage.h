#pragma once

#include "net/NetMessage.h"

#include <string>

namespace demomend
{
// svc_Print: text from the server.
class NetPrintMessage final : public NetMessage<NetPrintMessage, NetMessageType::SVC_PRINT>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// Appends the text to the world's print log, then tells OnPrint.
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	std::string m_Message;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
