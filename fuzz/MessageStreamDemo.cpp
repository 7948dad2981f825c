#include "MessageStreamDemo.h"

#include "DemoBuilder.h"
#include "PacketBuilder.h"
#include "SampleDemos.h"

#include <stdexcept>

using namespace demomend;

namespace fuzz
{
	MessageStreamDemo::MessageStreamDemo()
	{
		DemoBuilder demo;
		demo.Header();
		demobuilder::AppendSampleWorld(demo);
		// The first game packet brings the full entity update, so that delta
		// updates in the block have entities to change.
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, 9, demobuilder::SamplePacketMessages()[0]));
		// An empty packet ends with its 32-bit block length 0; the block
		// given later replaces that length.
		demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, 10, {}));
		m_Prefix = demo.Bytes();
		for (size_t i = 1; i <= 4; ++i)
		{
			if (m_Prefix.size() < i || m_Prefix[m_Prefix.size() - i] != std::byte{ 0 })
				throw std::logic_error("an empty packet does not end with its zero length");
		}
		m_Prefix.resize(m_Prefix.size() - 4);
	}

	std::vector<std::byte> MessageStreamDemo::Around(std::span<const std::byte> block) const
	{
		std::vector<std::byte> demo;
		demo.reserve(m_Prefix.size() + 4 + block.size() + 1);
		demo.insert(demo.end(), m_Prefix.begin(), m_Prefix.end());
		const uint32_t length = static_cast<uint32_t>(block.size());
		for (int shift = 0; shift < 32; shift += 8)
			demo.push_back(static_cast<std::byte>(length >> shift));
		demo.insert(demo.end(), block.begin(), block.end());
		demo.push_back(std::byte{ 7 }); // dem_stop
		return demo;
	}
}
