#include "pass/Salvage.h"

#include "console/Console.h"
#include "demo/DemoCommandType.h"
#include "pass/DemoPass.h"
#include "world/WorldState.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace demomend
{
namespace
{
	struct PlaybackFields
	{
		uint32_t m_Ticks = 0;
		uint32_t m_Frames = 0;
		float m_Time = 0;
	};

	PlaybackFields FieldsOf(const DemoHeader& header)
	{
		return { header.PlaybackTicks(), header.PlaybackFrames(), header.PlaybackTime() };
	}

	std::string FormatTime(float seconds);

	// A playback time, or why there is none to set: a tick interval that no
	// server runs at (not a number, infinite, zero or below) or a time that
	// is not finite gives nothing, and the header keeps what it held.
	struct Time
	{
		std::optional<float> m_Seconds;
		std::string m_WhyNot;
	};

	Time TimeOf(const WorldState* world, uint32_t ticks)
	{
		if (!world || !world->m_ServerInfo)
			return { std::nullopt, "no svc_ServerInfo gives the tick interval" };
		const float interval = world->m_ServerInfo->m_TickInterval;
		if (!std::isfinite(interval) || !(interval > 0))
			return { std::nullopt, "the tick interval of svc_ServerInfo, " + FormatTime(interval) + " s, is not usable" };
		const float seconds = static_cast<float>(ticks) * interval;
		if (!std::isfinite(seconds))
			return { std::nullopt, std::to_string(ticks) + " ticks of " + FormatTime(interval) + " s are no finite time" };
		return { seconds, {} };
	}

	// Ticks are signed 32-bit numbers in the world: one above that is none
	// that a recording reaches, and a header never gets it.
	bool IsUsableTick(uint32_t tick) { return tick <= static_cast<uint32_t>(INT32_MAX); }

	void KeptTicks(uint32_t ticks, uint32_t tick)
	{
		cc::Out << cc::Yellow << "Kept the header's playback ticks of " << ticks << ": the last tick, " << tick
				<< ", is not one a recording reaches" << cc::ResetEndl;
	}

	void KeptTime(float seconds, const std::string& why)
	{
		cc::Out << cc::Yellow << "Kept the header's playback time of " << FormatTime(seconds) << " s: " << why
				<< cc::ResetEndl;
	}

	std::string FormatTime(float seconds)
	{
		std::ostringstream text;
		text << seconds;
		return text.str();
	}

	// One yellow line for each field whose value `to` changes, or for each
	// field whatever its value when `all` is set.
	void PrintFields(const PlaybackFields& from, const PlaybackFields& to, bool all, bool ticks = true, bool time = true)
	{
		if (ticks && (all || to.m_Ticks != from.m_Ticks))
			cc::Out << cc::Yellow << "Set the header's playback ticks to " << to.m_Ticks << " (was " << from.m_Ticks
					<< ")" << cc::ResetEndl;
		if (all || to.m_Frames != from.m_Frames)
			cc::Out << cc::Yellow << "Set the header's playback frames to " << to.m_Frames << " (was "
					<< from.m_Frames << ")" << cc::ResetEndl;
		if (time && (all || std::memcmp(&to.m_Time, &from.m_Time, sizeof(float)) != 0))
			cc::Out << cc::Yellow << "Set the header's playback time to " << FormatTime(to.m_Time) << " s (was "
					<< FormatTime(from.m_Time) << " s)" << cc::ResetEndl;
	}

	// Writes the header with the fields over the output's first bytes; its
	// size is fixed, so nothing after it moves.
	void RewriteHeader(DemoPass& pass, const PlaybackFields& fields, uint32_t signonLength)
	{
		DemoHeader header = pass.GetHeader();
		header.SetSignonLength(signonLength);
		header.SetPlaybackTicks(fields.m_Ticks);
		header.SetPlaybackFrames(fields.m_Frames);
		header.SetPlaybackTime(fields.m_Time);
		BitIOWriter& writer = pass.GetWriter();
		const BitPosition end = writer.GetPosition();
		writer.Seek(FromBits(0), Seek::Start);
		header.WriteElement(writer);
		writer.Seek(end, Seek::Start);
	}

	// The tick the bytes after a dem_stop begin with (little-endian, as many
	// of its low bytes as are there; recordings hold three), its missing high
	// bytes taken from the last command's tick. Only a few bytes after a
	// stop are its tick; more are something else.
	std::optional<uint32_t> StopTick(const DemoPass& pass)
	{
		const uint64_t count = pass.GetBytesAfterStop();
		if (count == 0 || count > MaxBytesAfterStop)
			return std::nullopt;
		const std::span<const std::byte> input = pass.GetInput();
		const size_t low = static_cast<size_t>(std::min<uint64_t>(count, 4));
		uint32_t tick = low < 4 ? pass.GetPosition().m_LastTick & ~((uint32_t(1) << (8 * low)) - 1) : 0;
		for (size_t i = 0; i < low; ++i)
			tick |= static_cast<uint32_t>(static_cast<uint8_t>(input[pass.GetStopOffset() + 1 + i])) << (8 * i);
		return tick;
	}

	// The tick of the command at the offset, if the file holds it.
	std::optional<uint32_t> TickAt(std::span<const std::byte> input, uint64_t offset)
	{
		if (offset + 5 > input.size())
			return std::nullopt;
		uint32_t tick = 0;
		for (int i = 3; i >= 0; --i)
			tick = (tick << 8) | static_cast<uint8_t>(input[offset + 1 + i]);
		return tick;
	}

	void CannotKeep(const char* why)
	{
		cc::Out << cc::Yellow << "Nothing of the demo can be salvaged: " << why << cc::ResetEndl;
	}
}

std::optional<salvage::Output> salvage::CutBeforeFailure(DemoPass& pass, const std::string& reason)
{
	const DemoPass::Position& at = pass.GetPosition();
	const WorldState* world = pass.GetWorld().get();
	if (at.m_Stage == DemoPass::Stage::Header || !world)
	{
		CannotKeep("its header is incomplete");
		return std::nullopt;
	}
	if (at.m_Stage == DemoPass::Stage::Done || !at.m_Offset.IsByteAligned() || !at.m_OutputOffset.IsByteAligned())
	{
		CannotKeep("the failure is not in its command stream");
		return std::nullopt;
	}
	if (at.m_Packets == 0)
	{
		CannotKeep("no dem_packet comes before the failure");
		return std::nullopt;
	}
	if (world->m_SendTables.empty() && world->m_ServerClasses.empty())
	{
		CannotKeep("its signon holds no data tables");
		return std::nullopt;
	}
	if (!world->m_ServerInfo)
	{
		CannotKeep("its signon holds no svc_ServerInfo");
		return std::nullopt;
	}

	const std::span<const std::byte> input = pass.GetInput();
	const uint64_t cutAt = at.m_Offset.m_Bytes;
	const uint64_t dropped = input.size() - cutAt;
	cc::Out << cc::Yellow << "Salvage: cut before command " << at.m_Index;
	if (const std::optional<uint32_t> tick = TickAt(input, cutAt))
		cc::Out << " (tick " << *tick << ")";
	cc::Out << " at byte " << cutAt << ", dropping " << dropped << " bytes: " << cc::Visible{ reason } << cc::ResetEndl;

	// What is written ends with the command before the cut, whatever of the
	// failed command was written already; then the dem_stop. A field with
	// no usable value keeps what the header held.
	const PlaybackFields before = FieldsOf(pass.GetHeader());
	PlaybackFields fields{ at.m_LastTick, static_cast<uint32_t>(at.m_Packets), before.m_Time };
	if (!IsUsableTick(at.m_LastTick))
		fields.m_Ticks = before.m_Ticks;
	const Time time = TimeOf(world, fields.m_Ticks);
	if (time.m_Seconds)
		fields.m_Time = *time.m_Seconds;
	PrintFields(before, fields, true, fields.m_Ticks == at.m_LastTick, time.m_Seconds.has_value());
	if (fields.m_Ticks != at.m_LastTick)
		KeptTicks(before.m_Ticks, at.m_LastTick);
	if (!time.m_Seconds)
		KeptTime(before.m_Time, time.m_WhyNot);
	BitIOWriter& writer = pass.GetWriter();
	writer.Seek(at.m_OutputOffset, Seek::Start);
	writer.Write(DemoCommandType::dem_stop, 8);
	const uint64_t size = writer.GetPosition().m_Bytes;
	RewriteHeader(pass, fields, pass.SignonLengthBefore(at.m_OutputOffset.m_Bytes));

	writer.Seek(FromBits(0), Seek::Start);
	return Output{ { writer.GetPtr(), static_cast<size_t>(size) }, dropped, cutAt };
}

bool salvage::MendPlaybackFields(DemoPass& pass)
{
	const DemoPass::Position& at = pass.GetPosition();
	const PlaybackFields before = FieldsOf(pass.GetHeader());
	PlaybackFields after = before;

	if (before.m_Frames != at.m_Packets)
		after.m_Frames = static_cast<uint32_t>(at.m_Packets);
	std::optional<uint32_t> absurdTick;
	if (before.m_Ticks < at.m_LastTick)
	{
		const uint32_t ticks = std::max(StopTick(pass).value_or(0), at.m_LastTick);
		if (IsUsableTick(ticks))
			after.m_Ticks = ticks;
		else
			absurdTick = ticks;
	}
	std::string timeKept;
	if (after.m_Ticks != before.m_Ticks || (before.m_Time == 0 && after.m_Ticks != 0))
	{
		const Time time = TimeOf(pass.GetWorld().get(), after.m_Ticks);
		if (time.m_Seconds)
			after.m_Time = *time.m_Seconds;
		else
			timeKept = time.m_WhyNot;
	}

	// What cannot be set is said whether or not anything else is.
	if (absurdTick)
		KeptTicks(before.m_Ticks, *absurdTick);
	if (!timeKept.empty())
		KeptTime(before.m_Time, timeKept);
	if (after.m_Ticks == before.m_Ticks && after.m_Frames == before.m_Frames &&
		std::memcmp(&after.m_Time, &before.m_Time, sizeof(float)) == 0)
		return false;

	PrintFields(before, after, false);
	RewriteHeader(pass, after, pass.GetHeader().SignonLength());
	return true;
}
} // namespace demomend
