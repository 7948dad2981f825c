#pragma once

#include "net/NetMessage.h"

#include <cstdint>
#include <string>

namespace demomend
{
// svc_GetCvarValue: the server asks for a console variable's value. Changes
// nothing in the world.
class NetGetCvarValueMessage final : public NetMessage<NetGetCvarValueMessage, NetMessageType::SVC_GETCVARVALUE>
{
public:
	// Character limit of the name read: at most 255 characters are read, and a
	// name of 255 characters is not followed by a terminator on the wire.
	static constexpr size_t MaxNameChars = 256;

	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	std::ostream& Describe(std::ostream& os) const override;

	int32_t m_Cookie = 0;
	std::string m_CvarName;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
