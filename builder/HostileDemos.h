#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Crafted demos of the shapes that ask for memory or time out of proportion
// to their size, built with the library's own writers (and raw bits where a
// writer would not produce the shape). Each takes a count that sets its
// size; m_Full is the count of a demo of a few hundred kilobytes to 4 MB,
// the figures the tool's bounds are measured with.
namespace demobuilder
{
	struct HostileShape
	{
		const char* m_Name;
		std::vector<std::byte> (*m_Build)(uint32_t count);
		uint32_t m_Full;  // the count of the measured demo
		uint32_t m_Small; // a count for tests and fuzz seeds
		// The options of the tool that reach what the shape asks for (an
		// observer of the pass: "-P users", "-e"), or nullptr.
		const char* m_Options;
	};

	// Every shape:
	//   compressed_string_tables: one packet of `count` svc_CreateStringTable
	//     messages, each 65,535 entries of 3 bits, snappy-compressed;
	//   string_tables: the same uncompressed;
	//   many_string_tables: `count` packets, each creating a table of its own
	//     of 65,535 entries of 3 bits, compressed;
	//   snapshot_tables: a dem_stringtables snapshot of `count` tables of
	//     65,535 empty 9-bit entries;
	//   empty_send_tables: `count` empty send tables;
	//   array_send_tables: `count` send tables of 1,023 definitions each
	//     (array elements and arrays);
	//   event_keys: one game event declaration with `count` keys;
	//   set_pause: `count` net_SetPause messages of one bit in one packet;
	//   noops: `count` NET_NOOP messages in one packet;
	//   user_updates (-P users): a "userinfo" table of 65,535 entries without
	//     data, then `count` one-entry updates in one packet;
	//   baseline_entries: one class of one array of 127 strings, whose 64 KB
	//     static baseline fills them with 511 characters each; then `count`
	//     packets, each bringing 2,047 new entities of a few bits each;
	//   exclude_names: a table of 16 values and 16 excludes with equal
	//     4,004-character names, referenced `count` times;
	//   property_names (-e): `count` tables of 1,023 properties under
	//     6,001-character names, each referenced four times by one class's
	//     table, and an entity of the class;
	//   baseline_updates (-e): an entity of 2,000 floats, all set by its
	//     static baseline, then `count` updates of one float each, all at
	//     tick 0, before any net_Tick;
	//   event_key_bits: one game event declaration of 2,038 one-bit keys of
	//     60-character names, then `count` events of it.
	const std::vector<HostileShape>& HostileShapes();

	// A demo of the sample game whose svc_ServerInfo gives `tickInterval`
	// and whose last packet has the tick `lastTick`, with zero playback
	// fields; cut inside the packet after that one when `truncated`, else
	// complete.
	std::vector<std::byte> PlaybackFieldsDemo(float tickInterval, uint32_t lastTick, bool truncated);

	// The sample game's classes with an "instancebaseline" table of two
	// entries that a snapshot fills: the repair has no room left for the
	// other classes' baselines.
	std::vector<std::byte> NoRoomForBaselinesDemo();

	// One class of an array of strings and an entity entering with it, its
	// one element's length saying more than its text: verification finds
	// the message different and describes the array's value.
	std::vector<std::byte> ArrayDetailDemo();
}
