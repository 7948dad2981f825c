#pragma once

#include "demo/DemoHeader.h"
#include "demomend/Events.h"
#include "pass/DemoPass.h"
#include "world/WorldState.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The library's entry point: a demo opened from a file or from bytes, run
// once or more with options.
//
//     demomend::Demo demo = demomend::Demo::Open("match.dem");
//     demo.AddListener(&myListener);           // or typed handlers (Events.h)
//     demomend::RunResult result = demo.Run();  // decode only
//
// A run reads every command of the demo and applies it to a fresh world,
// whose listeners see what happens. Decode only (the default) repairs,
// re-encodes and writes nothing: the fast path for analysis. Repair runs the
// tool's pass: the static baseline repair, re-encoding into the result's
// output (which the caller writes where it wants), and on request the
// verification and salvage.
//
// Malformed data ends a run with an exception; a run that was cancelled ends
// normally with RunResult::m_Cancelled set.
//
// Two ways to drive a run:
//  - Run(options), which returns when the demo is done; it may be called on
//    any one thread at a time (a worker thread, say, with the cancel flag and
//    the progress callback set from and reported to another);
//  - Start(options), then Step() until it returns false, then Finish(): one
//    command each Step(), for a caller that pulls events at its own pace
//    (a handler fills a queue, the caller drains it between steps). Nothing
//    of the run is bound to the thread between steps.
// A Demo is not thread-safe: one thread uses it at a time.
namespace demomend
{
	struct RunOptions
	{
		enum class Mode : uint8_t
		{
			DecodeOnly, // nothing repaired, re-encoded or written
			Repair,     // the tool's pass: repaired and re-encoded
		};
		Mode m_Mode = Mode::DecodeOnly;
		// Repair only: false leaves the re-encoding out too, for a caller
		// that will write nothing (the result then holds no output). Salvage
		// needs the re-encoded bytes and keeps re-encoding on.
		bool m_Reencode = true;
		// Codes every entity update, temp entity and game event back and
		// compares it with the recorded bits (Demo::Verifier()).
		bool m_Verify = false;
		// Repair only: a demo whose pass fails is cut before the failing
		// command and its playback fields set (RunResult::m_Salvaged); those
		// fields are set in a complete demo where they are plainly wrong.
		bool m_Salvage = false;
		// Prints the players of the "userinfo" table on cc::Out when the run
		// is released (the next Start() or the Demo's end).
		bool m_ReportUsers = false;
		// Checked before each command; when it holds true the run ends there
		// with m_Cancelled set. May be set from another thread; it must
		// outlive the run.
		const std::atomic<bool>* m_Cancel = nullptr;
		// Called before each command with the bytes read so far and the
		// demo's size, and at the end with both equal; on the run's thread.
		std::function<void(uint64_t done, uint64_t total)> m_Progress;
	};

	struct RunResult
	{
		bool m_Cancelled = false;
		// The static baseline repair added a baseline (Demo::AddedBaselines()).
		bool m_Repaired = false;
		// Salvage set the playback fields of a complete demo.
		bool m_Mended = false;
		// The pass failed (m_Failure says why) and salvage kept the demo up
		// to the failing command.
		bool m_Salvaged = false;
		std::string m_Failure;
		// The demo to write when ShouldWrite(), if the run re-encoded;
		// valid while the Demo lives and until its next run starts.
		std::span<const std::byte> m_Output;
		// How many bytes of the input the output leaves out, from which
		// offset on: those after dem_stop, or those a salvage cut off.
		uint64_t m_DroppedBytes = 0;
		uint64_t m_DroppedFrom = 0;

		bool ShouldWrite() const { return m_Repaired || m_Mended || m_Salvaged; }
	};

	class Demo
	{
	public:
		// Reads the whole file. Raises std::system_error when it cannot be
		// opened or read completely.
		static Demo Open(const std::filesystem::path& path);
		// Copies the bytes.
		static Demo FromBytes(std::span<const std::byte> bytes);
		// Shares the bytes, which nothing may change while the Demo lives.
		Demo(std::shared_ptr<std::byte[]> data, size_t size);
		~Demo();
		Demo(Demo&&) noexcept;
		Demo& operator=(Demo&&) noexcept;

		// The typed handlers of later runs; a run installs a listener for
		// them only when one is registered.
		demomend::Events& Events() { return *m_Events; }

		// A listener the caller owns, appended to the world of every later
		// run after the run's own; it must outlive the runs.
		void AddListener(IWorldEventListener* listener);

		// The whole run: Start(), Step() until false, Finish().
		RunResult Run(const RunOptions& options = {});
		void Start(const RunOptions& options);
		// One command; false once the demo (or a cancelled or salvaged run)
		// is done. Raises what the pass raises for malformed data, after
		// FailurePosition() was set.
		bool Step();
		RunResult Finish();

		// The header as read; filled when a run starts, the same object
		// until the next run starts.
		const DemoHeader& Header() const { return m_Pass->GetInputHeader(); }
		std::span<const std::byte> Bytes() const { return m_Pass->GetInput(); }
		// Where the last run failed, as one line's text ("while reading
		// command 3 (dem_packet, tick 70) at byte 1150", and the message).
		const std::string& FailurePosition() const { return m_FailurePosition; }
		// The verification of a run with m_Verify, else nullptr.
		const MessageVerifier* Verifier() const { return m_Pass->GetVerifier(); }
		// Every static baseline a repairing run added, in order.
		const std::vector<AddedBaseline>& AddedBaselines() const { return m_Pass->GetAddedBaselines(); }
		// The players of the current run's world ("userinfo" table), brought
		// up to date: lookup by user id and by entity index. Empty before
		// a run; valid until the next run starts.
		using PlayerList = decltype(WorldState::m_Players);
		const PlayerList& Players();

		// The pass of the current run, for what the above leaves out.
		DemoPass& Pass() { return *m_Pass; }
		const DemoPass& Pass() const { return *m_Pass; }

	private:
		// In a handler of the pass's exception `e`: notes where it failed,
		// and either salvages the demo or raises `e` again.
		void Salvage(const std::exception& e);

		std::shared_ptr<std::byte[]> m_Data;
		size_t m_Size = 0;
		std::vector<IWorldEventListener*> m_Listeners;
		std::unique_ptr<demomend::Events> m_Events;
		// Outlives the pass, whose world lists it.
		std::unique_ptr<IWorldEventListener> m_Dispatcher;
		std::unique_ptr<DemoPass> m_Pass;
		RunOptions m_Options;
		RunResult m_Result;
		std::string m_FailurePosition;
		bool m_Started = false;
	};
}
