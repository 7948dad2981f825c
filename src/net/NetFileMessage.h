#pragma once

#include "net/FileStatus.h"
#include "net/NetMessage.h"

#include <cstdint>
#include <string>

namespace demomend
{
// net_File: a file transfer notice. Changes nothing in the world.
class NetFileMessage final : public NetMessage<NetFileMessage, NetMessageType::NET_FILE>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	std::ostream& Describe(std::ostream& os) const override;

	uint32_t m_TransferID = 0;
	std::string m_FileName;
	FileStatus m_Status{};

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
