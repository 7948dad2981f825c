/*
 * Keeps one failure record per thread, overwritten by each Record call, and turns it into a line
 * of text. Record only stores plain values; the name lookup, which can throw, waits until
 * Describe.
 */
#include "net/NetMessageFailure.h"

#include "net/NetMessageType.h"

#include <exception>
#include <string_view>

namespace demomend
{
NetMessageFailure& NetMessageFailure::Current()
{
	static thread_local NetMessageFailure s_Current;
	return s_Current;
}

void NetMessageFailure::Record(Stage stage, uint8_t type, size_t index, uint64_t bitInPacket)
{
	NetMessageFailure& failure = Current();
	failure.m_Set = true;
	failure.m_Stage = stage;
	failure.m_Type = type;
	failure.m_Index = index;
	failure.m_BitInPacket = bitInPacket;
}

std::string NetMessageFailure::Describe() const
{
	std::string kind;
	try
	{
		std::string_view name = ToString(static_cast<NetMessageType>(m_Type));
		// Cuts "NetMessageType::NET_TICK" down to "NET_TICK".
		if (const size_t colons = name.rfind("::"); colons != std::string_view::npos)
			name.remove_prefix(colons + 2);
		kind = name;
	}
	catch (const std::exception&)
	{
		// ToString throws for a kind such as 22, which then reads "unknown kind 22".
		kind = "unknown kind " + std::to_string(m_Type);
	}

	std::string text = "message " + std::to_string(m_Index) + " (" + kind + ")";
	if (m_Stage == Stage::Decoding)
		text += " at bit " + std::to_string(m_BitInPacket) + " of the packet data";
	return text;
}
} // namespace demomend
