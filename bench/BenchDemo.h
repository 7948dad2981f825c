#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A generated demo shaped like a real recording, for the whole-pass benchmark:
// a data tables command of about 300 classes whose flattened tables hold 50 to
// 400 properties of every type and coding, string tables with the static
// baselines, about 200 entities, and a packet every tick carrying mostly entity
// deltas (entities entering and leaving), plus temp entities, sounds, user
// messages and game events. Built with the project's own writers.
struct BenchDemo
{
	std::vector<std::byte> m_Bytes;
	uint64_t m_Ticks = 0;
	// Property values coded in entity and temp entity records and baselines.
	uint64_t m_Properties = 0;
	uint64_t m_EntityRecords = 0;

	// Generates packets until the demo holds at least `minBytes` bytes.
	static BenchDemo Generate(size_t minBytes, uint32_t seed = 20240607);
};
