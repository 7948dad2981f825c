#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace fuzz
{
	// A demo that loads the sample game and then carries one dem_packet whose
	// block is given: header, dem_datatables, the signon packet, the first
	// sample packet (entities enter), the packet around the block, dem_stop.
	class MessageStreamDemo
	{
	public:
		MessageStreamDemo();

		std::vector<std::byte> Around(std::span<const std::byte> block) const;

	private:
		std::vector<std::byte> m_Prefix; // up to the packet's length field
	};
}
