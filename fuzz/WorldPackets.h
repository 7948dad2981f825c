#pragma once

#include "demo/DemoHeader.h"
#include "demo/TimestampedDemoCommand.h"
#include "world/WorldState.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

namespace fuzz
{
	// A real-shaped signon, decoded once, and the run of the commands that
	// follow it on a world it prepared (the world-packets fuzz target).
	class PreparedWorld
	{
	public:
		// Made on the first call: the bench generator's real-shaped classes
		// and packets under a small signon, read and applied up to its first
		// dem_packet.
		static PreparedWorld& Get();

		// A fresh world (the one of the last input, reset) that shares the
		// signon's decoded classes and tables and has its messages applied
		// again; then `commands` read, repaired,
		// applied and written as the per-file pass does, with the verifier
		// and an export of every kind watching. Failures the pass reports
		// end the run quietly; any other is a fault (fuzz::RunGuarded).
		void Run(std::span<const std::byte> commands);

		// The demo's commands after the signon for the seeds: at most `most`
		// runs, each the first packet and `commands` commands after it.
		std::vector<std::vector<std::byte>> TailChunks(size_t commands, size_t most) const;

	private:
		PreparedWorld();

		std::shared_ptr<std::byte[]> m_Data;
		size_t m_Size = 0;
		demomend::DemoHeader m_Header;
		std::vector<std::shared_ptr<demomend::TimestampedDemoCommand>> m_Signon;
		size_t m_SignonBytes = 0;
		// Where each command after the signon begins, and the stop's offset.
		std::vector<size_t> m_TailOffsets;
		std::FILE* m_Discard = nullptr;
		// The world of the inputs, reset in place after each.
		std::shared_ptr<demomend::WorldState> m_World;
	};
}
