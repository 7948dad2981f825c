#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The shapes of generated demo the whole-pass benchmark runs on.
enum class BenchShape
{
	// About 300 classes whose flattened tables hold 50 to 400 properties of
	// every type and coding, about 200 entities, and a packet every tick
	// carrying entity deltas of most of them, plus temp entities, sounds,
	// user messages and game events.
	EntityHeavy,
	// The same classes, but packets of about 240 bytes as a recording of a
	// long game holds them: a tick and deltas of about 7 entities of 3.5
	// properties each (p90 8, p99 13; 80 when an entity enters), sounds,
	// no-ops, and now and then temp entities, entity messages, game events,
	// decals, user messages and string table updates.
	RealShaped,
	// About 500 send tables of 360 classes with flattened lists of up to
	// about 3,700 properties, large string tables, then some 170 packets of
	// large entity updates between user commands.
	SignonHeavy,
	// A short game's recording: 18 string tables of about 18,800 entries
	// (mostly resource names of about 32 characters) and 335 classes of 46
	// to 98 properties in a signon of about 0.65 MB, then some 110 packets.
	SignonReal,
};

// The name of the shape in benchmark labels: "entity_heavy" and so on.
const char* ToString(BenchShape shape);

// A generated demo for the whole-pass benchmark, built with the project's own
// writers: a data tables command, a signon of string tables with the static
// baselines and game event declarations, and then packets as the shape says.
struct BenchDemo
{
	std::vector<std::byte> m_Bytes;
	uint64_t m_Ticks = 0;
	// Property values coded in entity and temp entity records and baselines.
	uint64_t m_Properties = 0;
	uint64_t m_EntityRecords = 0;
	// Entries of string table messages and snapshots.
	uint64_t m_StringTableEntries = 0;
	// Entities in the world after the last packet.
	uint64_t m_EntitiesAtEnd = 0;

	// Generates packets until the demo holds at least `minBytes` bytes (the
	// signon-heavy shape: and at least 170 packets). The real-shaped and
	// signon-heavy demos hold a string tables snapshot after the signon; with
	// `lackingBaselines` it lacks half the static baselines, so that the
	// repair adds them and the tool writes the demo out.
	static BenchDemo Generate(
		BenchShape shape, size_t minBytes, uint32_t seed = 20240607, bool lackingBaselines = false);

	// The real-shaped demo's kinds of classes, static baselines and packets,
	// but a small signon: 24 classes of 40 to 100 properties, name tables of
	// two entries each, no snapshot; `entities` entities (at least one) in
	// the first update, then `packets` packets. A world that is cheap to set
	// up again and again.
	static BenchDemo GenerateSmallSignon(unsigned packets, unsigned entities, uint32_t seed = 20240607);
};
