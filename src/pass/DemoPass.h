#pragma once

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"
#include "bitio/Budget.h"
#include "demo/DemoHeader.h"
#include "demo/TimestampedDemoCommand.h"
#include "pass/RepairStaticBaselines.h"
#include "world/PassBudgets.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace demomend
{
class IWorldEventListener;
class MalformedDemo;
class MessageVerifier;
class UserReporter;
class WorldState;

// At most this many bytes may follow a demo's first dem_stop without a
// warning: recordings end with the stop's tick there.
constexpr uint64_t MaxBytesAfterStop = 8;

// The decoding and re-encoding of one demo that is already in memory: reads
// the header and every command up to dem_stop, applies each command to a
// fresh world, offers string table snapshots to the static baseline repair
// and re-encodes everything into the output writer as it goes. The repair
// and the re-encoding can each be left out (SkipRepair, SkipReencoding).
//
// Members are released in reverse order of declaration: the writer, then the
// listeners installed for the pass (a reporter prints its report then), then
// the world, then the bytes. The same order holds when Run() leaves with an
// exception and the pass is destroyed during unwinding.
class DemoPass
{
public:
	DemoPass(std::shared_ptr<std::byte[]> data, size_t size);
	~DemoPass();
	DemoPass(const DemoPass&) = delete;
	DemoPass& operator=(const DemoPass&) = delete;

	// Appends a listener the caller owns to the pass's world when Run()
	// creates it, after the pass's own listeners and before anything is
	// applied. The listener must outlive Run().
	void AddListener(IWorldEventListener* listener) { m_ExtraListeners.push_back(listener); }

	// Checks, while the pass runs, that every entity update, temp entity and
	// game event codes back to its recorded bits (MessageVerifier). Call
	// before Run(); the results are GetVerifier()'s.
	void EnableVerification();
	const MessageVerifier* GetVerifier() const { return m_Verifier.get(); }
	// With -P users, empty or why the user report stopped (its budget ran
	// out); it then prints that instead of the players.
	std::string GetUserReportFailure() const;
	// Leaves the fixed part out of a budget's limit, which then grows with
	// the input alone: a small crafted demo then shows what a large one would
	// spend (for tests).
	void WithoutFixedPart(Budget PassBudgets::*budget) { m_WithoutFixedPart.push_back(budget); }
	// Prints the players of the "userinfo" table (UserReporter) on cc::Out
	// when the pass is released.
	void ReportUsers() { m_ReportUsers = true; }
	// Snapshots are applied as recorded, without the static baseline repair.
	void SkipRepair() { m_Repair = false; }
	// Nothing is re-encoded: the output stays empty and GetOutputBytes()
	// raises std::logic_error. For passes whose output nobody writes.
	void SkipReencoding() { m_Reencode = false; }
	bool IsReencoding() const { return m_Reencode; }
	// Checked before each command: once it holds true, the pass ends before
	// the next command as if the demo stopped there (WasCancelled()). The
	// flag may be set from another thread; it must outlive the pass.
	void SetCancelFlag(const std::atomic<bool>* cancel) { m_Cancel = cancel; }
	// Called before each command with the bytes read so far and the demo's
	// size, and once more at the end with both equal.
	using Progress = std::function<void(uint64_t done, uint64_t total)>;
	void SetProgress(Progress progress) { m_Progress = std::move(progress); }

	// Decodes, applies and re-encodes the whole demo: Begin(), then Step()
	// until it returns false. Malformed data leaves as a MalformedDemo whose
	// Where() holds the command and the message the pass was at.
	void Run();
	// Reads the header and makes the world: the first part of Run().
	void Begin();
	// Reads, repairs, applies and re-encodes one command; at dem_stop (or
	// when cancelled) finishes the output and returns false.
	bool Step();
	// Whether the pass was cancelled before the demo's end.
	bool WasCancelled() const { return m_Cancelled; }

	// Whether the static baseline repair added an entry to any snapshot; only
	// a repaired demo is written out.
	bool IsRepaired() const { return m_Repaired; }

	// The re-encoded demo: the header with the output's own signon length,
	// every command read, the dem_stop byte, zero bits up to a byte boundary.
	// Valid after Run() returned.
	std::span<const std::byte> GetOutputBytes();

	// Every static baseline the repair added, in the order it added them.
	const std::vector<AddedBaseline>& GetAddedBaselines() const { return m_AddedBaselines; }

	// The header as written, and as read: Run() fills both before it applies
	// the first command. The written header's signon length is 0 until the
	// pass is done, then the output's own (SignonLengthBefore).
	const DemoHeader& GetHeader() const { return m_Header; }
	const DemoHeader& GetInputHeader() const { return m_InputHeader; }
	// The output as written so far; salvage finishes it.
	BitIOWriter& GetWriter() { return m_Writer; }
	// The signon length of the output cut at byte `end`: the bytes from the
	// end of the header to the type byte of the first dem_synctick written
	// before `end`, or 0 when there is none.
	uint32_t SignonLengthBefore(uint64_t end) const;
	// The demo's bytes, as loaded.
	std::span<const std::byte> GetInput() const { return { m_Data.get(), m_Size }; }
	const std::shared_ptr<WorldState>& GetWorld() const { return m_World; }

	// What the pass was doing with the command it is at.
	enum class Stage : uint8_t
	{
		Header,
		Reading,
		Repairing,
		Applying,
		Writing,
		Done,
	};

	// Where the pass is; when Run() has raised, where it stopped. Kept up to
	// date once per command, never inside one.
	struct Position
	{
		Stage m_Stage = Stage::Header;
		// Commands done so far: the index of the current command.
		uint64_t m_Index = 0;
		// The current command's type byte, in the file and in the output.
		BitPosition m_Offset;
		BitPosition m_OutputOffset;
		// dem_packet commands done, and the tick of the last command done.
		uint64_t m_Packets = 0;
		uint32_t m_LastTick = 0;
	};
	const Position& GetPosition() const { return m_Position; }

	// Where a failure of Run() happened, as one line's text: "while reading
	// command 3 (dem_packet, tick 70) at byte 1150", followed by the message
	// where it came from one.
	std::string DescribePosition() const;

	// After Run() returned: the dem_stop's type byte (in bytes from the start
	// of the file) and how many bytes of the file follow it.
	uint64_t GetStopOffset() const { return m_Position.m_Offset.m_Bytes; }
	uint64_t GetBytesAfterStop() const { return m_BytesAfterStop; }

private:
	// Writes m_Header over the output's first bytes.
	void RewriteHeader();
	void BeginPass();
	bool StepCommand();
	// The current command's type byte and tick as the file holds them, if
	// it holds them.
	std::optional<uint8_t> TypeInFile() const;
	std::optional<uint32_t> TickInFile() const;
	// Fills in where the pass is, unless another pass did.
	void Locate(MalformedDemo& e) const;

	// Appends a listener to the world for the rest of the pass; the pass owns it.
	void InstallListener(std::unique_ptr<IWorldEventListener> listener);

	std::unique_ptr<MessageVerifier> m_Verifier;
	std::shared_ptr<std::byte[]> m_Data;
	size_t m_Size;
	DemoHeader m_Header;
	DemoHeader m_InputHeader;
	std::shared_ptr<WorldState> m_World;
	std::vector<std::unique_ptr<IWorldEventListener>> m_Listeners;
	UserReporter* m_UserReporter = nullptr;
	std::vector<IWorldEventListener*> m_ExtraListeners;
	std::vector<Budget PassBudgets::*> m_WithoutFixedPart;
	std::optional<BitIOReader> m_Reader;
	std::shared_ptr<TimestampedDemoCommand> m_Command;
	// The last packet command while commands of other types are read, for
	// the next packet to be read into.
	std::shared_ptr<TimestampedDemoCommand> m_SparePacket;
	const std::atomic<bool>* m_Cancel = nullptr;
	Progress m_Progress;
	bool m_ReportUsers = false;
	bool m_Repair = true;
	bool m_Reencode = true;
	bool m_Cancelled = false;
	BitIOWriter m_Writer;
	bool m_Repaired = false;
	std::vector<AddedBaseline> m_AddedBaselines;
	Position m_Position;
	uint64_t m_BytesAfterStop = 0;
	// Where the output's first dem_synctick's type byte is, in bytes.
	std::optional<uint64_t> m_FirstSyncTick;
};
} // namespace demomend
