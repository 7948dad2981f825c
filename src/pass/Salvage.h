#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace demomend
{
class DemoPass;

// What --salvage makes of a demo that was cut short or whose header's
// playback fields are plainly wrong. Everything salvage does is here, after
// the per-file pass: the pass itself only keeps track of where it is.
//
// The header's playback fields: the playback ticks, the playback frames (one
// for each dem_packet) and the playback time in seconds (the ticks times the
// server's tick interval).
namespace salvage
{
	struct Output
	{
		// The finished demo, valid while the pass lives.
		std::span<const std::byte> m_Bytes;
		// Bytes of the input left out, from this offset on.
		uint64_t m_DroppedBytes = 0;
		uint64_t m_DroppedFrom = 0;
	};

	// After the pass raised `reason` from its command stream: cuts the demo
	// before the command it failed in, ends it with dem_stop and sets the
	// header's playback fields from what was kept. Prints one yellow line on
	// what was cut and one for each field set. Empty, after a yellow line
	// saying why, when nothing can be kept: the header was not read, no
	// dem_packet came before the cut, or the signon brought no data tables
	// or no server info. A field that would get no usable value (a tick
	// beyond the signed 32-bit range, a time from a tick interval that is
	// not a positive finite number) keeps what the header held, with a
	// yellow line saying so.
	std::optional<Output> CutBeforeFailure(DemoPass& pass, const std::string& reason);

	// After a complete pass: sets the playback fields that are plainly wrong
	// (frames other than the packets' count, ticks below the last command's
	// tick, a zero time while the ticks are not) in the output's header,
	// with one yellow line for each. Returns whether any was set.
	bool MendPlaybackFields(DemoPass& pass);
}
} // namespace demomend
