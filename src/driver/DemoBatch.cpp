#include "driver/DemoBatch.h"

#include "console/Console.h"
#include "console/IConsoleBackend.h"
#include "console/StatusLine.h"
#include "driver/BatchPaths.h"
#include "driver/ExitStatus.h"
#include "driver/HeldOutput.h"
#include "driver/OutputTurn.h"
#include "driver/ProcessDemo.h"
#include "driver/Options.h"
#include "driver/ReportException.h"
#include "driver/RunDemo.h"
#include "driver/Utf8Path.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace demomend
{
namespace fs = std::filesystem;

namespace
{
	// The status line is redrawn at most this often.
	constexpr double ProgressInterval = 0.1;

	double Now()
	{
		using namespace std::chrono;
		return duration<double>(steady_clock::now().time_since_epoch()).count();
	}

	std::string FirstLine(const std::string& text)
	{
		return text.substr(0, text.find('\n'));
	}

	// The red line of an entry that is no demo to process.
	int Refuse(const BatchDemo& demo, DemoOutcome& outcome)
	{
		cc::Out << cc::Red << cc::Bold << cc::Visible{ demo.m_Refusal } << cc::ResetEndl;
		if (!demo.m_RefusalReason.empty())
			cc::Out << cc::Red << cc::Bold << "Reason: " << demo.m_RefusalReason << cc::ResetEndl;
		outcome.m_Error = demo.m_Refusal;
		if (!demo.m_RefusalReason.empty())
			outcome.m_Error += " Reason: " + demo.m_RefusalReason;
		if (g_Quiet)
			cc::Out << cc::Red << DescribeDemoOutcome(demo.m_DemoPath, StatusError, outcome) << cc::ResetEndl;
		return StatusError;
	}

	// The pass on one demo; an exception that ends it is reported there. Its
	// output folder is made only when it writes its repaired demo into it,
	// so that a demo that fails or needs nothing leaves no folder behind,
	// and one that cannot be made fails only a demo with something to write.
	int RunPass(const BatchDemo& demo, DemoOutcome& outcome)
	{
		if (!demo.m_Refusal.empty())
			return Refuse(demo, outcome);
		SetThreadMakesOutputFolders(true);
		const int status =
			RunDemo(demo.m_DemoPath, demo.m_OutputPath, demo.m_ExportPath, demo.m_ExportFolder, outcome);
		SetThreadMakesOutputFolders(false);
		return status;
	}

	// A demo in flight, run by one of the batch's workers.
	struct Flight
	{
		explicit Flight(size_t heldOutputLimit) : m_Output(heldOutputLimit) {}

		BatchDemo m_Demo;
		std::string m_OutputKey; // PathKey of the output
		HeldOutput m_Output;
		bool m_Released = false;
		bool m_Finished = false; // guarded by the batch's mutex
		int m_Status = 0;        // valid once finished
		DemoOutcome m_Outcome;   // valid once finished
	};

	std::string FormatDuration(double seconds)
	{
		const long total = std::lround(std::max(0.0, seconds));
		char text[32];
		if (total >= 3600)
			std::snprintf(text, sizeof text, "%ldh%02ldm", total / 3600, total / 60 % 60);
		else if (total >= 60)
			std::snprintf(text, sizeof text, "%ldm%02lds", total / 60, total % 60);
		else
			std::snprintf(text, sizeof text, "%lds", total);
		return text;
	}

	double MegabytesPerSecond(uint64_t bytes, double seconds)
	{
		return seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0;
	}
}

DemoBatch::DemoBatch(const Settings& settings) : m_Settings(settings)
{
	m_Settings.m_Jobs = std::max(1u, m_Settings.m_Jobs);
}

DemoBatch::DemoBatch(unsigned jobs, size_t heldOutputLimit)
	: DemoBatch(Settings{ .m_Jobs = jobs, .m_HeldOutputLimit = heldOutputLimit })
{
}

int DemoBatch::Run(const Source& next)
{
	m_Start = Now();
	m_LastDraw = -1;
	m_Status = 0;
	m_VerifyDifferent = false;
	m_Summary = {};
	// Demos taken from the source, whether or not they were processed.
	size_t taken = 0;
	const Source counted = [&](BatchDemo& demo) {
		const bool more = next(demo);
		taken += more;
		return more;
	};
	// The status line needs this thread free to draw it: even one job then
	// runs on a thread of its own (what it prints is the same).
	const bool inline_ = m_Settings.m_Jobs == 1 && !m_Settings.m_Progress;
	try
	{
		inline_ ? RunInline(counted) : RunParallel(counted);
	}
	catch (...)
	{
		if (m_Settings.m_Progress)
			cc::StatusLine::Clear();
		throw;
	}
	if (m_Settings.m_Progress)
		cc::StatusLine::Clear();
	m_Summary.m_Seconds = Now() - m_Start;

	if (m_Summary.m_Stopped)
	{
		// Whether anything was left (demos taken ahead, or one more from the
		// source), and how much if the total is known.
		BatchDemo demo;
		m_Summary.m_Stopped = taken > m_Summary.Processed() || next(demo);
		m_Summary.m_LeftKnown = m_Settings.m_Total > 0;
		if (m_Summary.m_LeftKnown)
			m_Summary.m_Left = m_Settings.m_Total - std::min(m_Settings.m_Total, m_Summary.Processed());
	}
	// A verification that found a difference matters only when all else
	// went well.
	return m_Status == StatusOk && m_VerifyDifferent ? StatusVerifyDifferent : m_Status;
}

bool DemoBatch::Record(const BatchDemo& demo, int status, const DemoOutcome& outcome)
{
	m_Summary.m_InputBytes += outcome.m_InputBytes;
	// A verification that finds a difference does not stop the batch: it
	// changes nothing that is written.
	if (status == StatusVerifyDifferent)
	{
		m_VerifyDifferent = true;
		status = StatusOk;
	}
	if (status == 0)
	{
		++(outcome.m_Salvaged ? m_Summary.m_Salvaged
			   : outcome.m_Repaired ? m_Summary.m_Repaired
									: m_Summary.m_Unchanged);
		return true;
	}
	m_Summary.m_Failures.push_back({ demo.m_DemoPath, outcome.m_Error });
	if (!m_Settings.m_KeepGoing)
	{
		m_Status = status;
		m_Summary.m_Stopped = true;
		return false;
	}
	// The worst of the batch: a malformed demo over one that could not be
	// read or written.
	m_Status = std::max(m_Status, status);
	return true;
}

void DemoBatch::DrawProgress(size_t inFlight, const std::string& current)
{
	const double now = Now();
	if (m_LastDraw >= 0 && now - m_LastDraw < ProgressInterval)
		return;
	m_LastDraw = now;

	const double elapsed = now - m_Start;
	const size_t done = m_Summary.Processed();
	std::string line = std::to_string(done);
	if (m_Settings.m_Total)
		line += "/" + std::to_string(m_Settings.m_Total);
	line += " demos done";
	if (m_Settings.m_Jobs == 1 && !current.empty())
		line += ", now " + current;
	else
		line += ", " + std::to_string(inFlight) + " in flight";
	char speed[64];
	std::snprintf(speed, sizeof speed, ", %.1f MB/s", MegabytesPerSecond(m_Summary.m_InputBytes, elapsed));
	line += speed;
	if (m_Settings.m_Total && done > 0 && done < m_Settings.m_Total)
		line += ", about " + FormatDuration(elapsed / double(done) * double(m_Settings.m_Total - done)) + " left";
	cc::StatusLine::Show(line);
}

int DemoBatch::RunInline(const Source& next)
{
	for (BatchDemo demo; next(demo);)
	{
		DemoOutcome outcome;
		const int status = RunPass(demo, outcome);
		if (!Record(demo, status, outcome))
			break;
	}
	return m_Status;
}

// The state of a parallel run and its steps. Demos are in flight in list
// order from the one whose turn it is; those not yet taken by a worker wait
// in the same order. A worker lives for the whole batch, so that the memory
// its passes free stays with it for the next one.
struct DemoBatch::Parallel
{
	explicit Parallel(DemoBatch& batch) : m_Batch(batch), m_Jobs(batch.m_Settings.m_Jobs) {}

	// Whatever way the run ends, the workers are gone before the flights.
	~Parallel()
	{
		{
			std::lock_guard lock(m_Mutex);
			m_Shutdown = true;
			m_Pending.clear();
		}
		for (auto& flight : m_Flights)
			flight->m_Output.Cancel();
		m_Changed.notify_all();
		for (std::thread& worker : m_Workers)
			worker.join();
	}

	// Keep every job busy, with no more demos held back than there are jobs.
	// Called with the mutex held.
	bool HasRoom() const
	{
		return m_More && !m_Deferred && m_Running + m_Pending.size() < m_Jobs && m_Flights.size() < 2 * size_t(m_Jobs);
	}

	// A worker: takes the next pending demo and runs it, until the run shuts
	// down.
	void Work()
	{
		for (;;)
		{
			Flight* f;
			{
				std::unique_lock lock(m_Mutex);
				m_Changed.wait(lock, [&] { return m_Shutdown || !m_Pending.empty(); });
				if (m_Pending.empty())
					return;
				f = m_Pending.front();
				m_Pending.pop_front();
				++m_Running;
			}
			DemoOutcome outcome;
			const int status = Fly(*f, outcome);
			{
				std::lock_guard lock(m_Mutex);
				f->m_Status = status;
				f->m_Outcome = std::move(outcome);
				f->m_Finished = true;
				--m_Running;
			}
			m_Changed.notify_all();
		}
	}

	// One demo's pass on a worker's thread, its console output and its
	// lasting effects held until its turn; an exception that ends it is
	// reported in its output.
	static int Fly(Flight& f, DemoOutcome& outcome)
	{
		cc::IConsoleBackend* previousBackend = cc::SetThreadConsoleBackend(&f.m_Output);
		IOutputTurn* previousTurn = SetThreadOutputTurn(&f.m_Output);
		int status;
		try
		{
			status = RunPass(f.m_Demo, outcome);
			// Text a pass left without a line end belongs to its demo.
			cc::Out.flush();
			cc::Err.flush();
		}
		catch (const std::exception& e)
		{
			ReportException(e);
			outcome.m_Error = FirstLine(e.what());
			status = StatusMalformed;
		}
		catch (...)
		{
			outcome.m_Error = "Unknown error while processing " + f.m_Demo.m_DemoPath;
			ReportException(std::runtime_error(outcome.m_Error));
			status = StatusMalformed;
		}
		SetThreadOutputTurn(previousTurn);
		cc::SetThreadConsoleBackend(previousBackend);
		return status;
	}

	// Takes demos from the source while there is room, each into flight: to
	// a worker, or deferred when it reads what a demo before it in flight
	// writes (a list naming an earlier demo's repaired copy); it starts once
	// that one is done, as it would one demo at a time, and no demo after it
	// is taken until then.
	void TakeDemos(const Source& next)
	{
		std::unique_lock lock(m_Mutex);
		if (m_Deferred && m_Flights.front().get() == m_Deferred)
		{
			m_Pending.push_back(m_Deferred);
			m_Deferred = nullptr;
			m_Changed.notify_all();
		}
		while (HasRoom())
		{
			lock.unlock();
			BatchDemo demo;
			m_More = next(demo);
			if (!m_More)
			{
				lock.lock();
				continue;
			}
			auto flight = std::make_unique<Flight>(m_Batch.m_Settings.m_HeldOutputLimit);
			flight->m_Demo = std::move(demo);
			flight->m_OutputKey = PathKey(PathFromUtf8(flight->m_Demo.m_OutputPath));
			const std::string inputKey = PathKey(PathFromUtf8(flight->m_Demo.m_DemoPath));
			const bool waits = std::any_of(
				m_Flights.begin(), m_Flights.end(), [&](const auto& f) { return f->m_OutputKey == inputKey; });
			Flight* f = flight.get();
			m_Flights.push_back(std::move(flight));
			if (m_Workers.size() < m_Jobs)
				m_Workers.emplace_back(&Parallel::Work, this);
			lock.lock();
			if (waits)
				m_Deferred = f;
			else
			{
				m_Pending.push_back(f);
				m_Changed.notify_all();
			}
		}
	}

	// The front demo's turn: its output so far and from now on goes to the
	// console.
	Flight& ReleaseFront()
	{
		Flight& front = *m_Flights.front();
		if (!front.m_Released)
		{
			front.m_Released = true;
			front.m_Output.Release();
		}
		return front;
	}

	// Waits until the front demo is finished and then takes its status and
	// outcome, or until there is room for another demo (false); draws the
	// progress meanwhile.
	bool WaitForFront(Flight& front, int& status, DemoOutcome& outcome)
	{
		std::unique_lock lock(m_Mutex);
		while (!front.m_Finished && !HasRoom())
		{
			if (m_Batch.m_Settings.m_Progress)
			{
				const size_t inFlight = m_Running + m_Pending.size();
				lock.unlock();
				m_Batch.DrawProgress(inFlight, front.m_Demo.m_DemoPath);
				lock.lock();
				m_Changed.wait_for(lock, std::chrono::duration<double>(ProgressInterval));
			}
			else
				m_Changed.wait(lock);
		}
		if (!front.m_Finished)
			return false;
		status = front.m_Status;
		outcome = std::move(front.m_Outcome);
		return true;
	}

	void DrawProgress()
	{
		std::unique_lock lock(m_Mutex);
		const size_t inFlight = m_Running + m_Pending.size();
		lock.unlock();
		m_Batch.DrawProgress(inFlight, {});
	}

	DemoBatch& m_Batch;
	const unsigned m_Jobs;
	std::mutex m_Mutex;
	std::condition_variable m_Changed;
	std::deque<std::unique_ptr<Flight>> m_Flights; // of the batch's thread
	std::deque<Flight*> m_Pending;                 // guarded by the mutex
	std::vector<std::thread> m_Workers;
	unsigned m_Running = 0; // passes taken, whether working or waiting for their turn; guarded by the mutex
	bool m_Shutdown = false; // guarded by the mutex
	bool m_More = true;      // the source may have more
	Flight* m_Deferred = nullptr;
};

int DemoBatch::RunParallel(const Source& next)
{
	Parallel run(*this);
	for (;;)
	{
		run.TakeDemos(next);
		if (run.m_Flights.empty())
			return m_Status;

		Flight& front = run.ReleaseFront();
		int status = -1;
		DemoOutcome outcome;
		if (!run.WaitForFront(front, status, outcome))
			continue; // room for another demo

		const BatchDemo demo = std::move(front.m_Demo);
		run.m_Flights.pop_front();
		if (!Record(demo, status, outcome))
			return m_Status; // the run's end cancels the rest and waits for the workers
		if (m_Settings.m_Progress)
			run.DrawProgress();
	}
}

void PrintBatchSummary(const BatchSummary& summary)
{
	char tail[128];
	std::snprintf(tail, sizeof tail, " input bytes in %.2f s, %.1f MB/s", summary.m_Seconds,
		MegabytesPerSecond(summary.m_InputBytes, summary.m_Seconds));
	cc::Out << cc::Bold << "Summary: " << summary.Processed() << (summary.Processed() == 1 ? " demo: " : " demos: ")
			<< summary.m_Repaired << " repaired, " << summary.m_Salvaged << " salvaged, " << summary.m_Unchanged
			<< " needed nothing, "
			<< summary.m_Failures.size() << " failed; " << summary.m_InputBytes << tail << cc::ResetEndl;
	for (const BatchSummary::Failure& failure : summary.m_Failures)
		cc::Out << cc::Red << "Failed: " << cc::Visible{ failure.m_DemoPath } << ": " << cc::Visible{ failure.m_Error }
				<< cc::ResetEndl;
	if (summary.m_Stopped)
	{
		cc::Out << cc::Red << "Stopped at " << cc::Visible{ summary.m_Failures.back().m_DemoPath } << ": ";
		if (summary.m_LeftKnown)
			cc::Out << summary.m_Left << (summary.m_Left == 1 ? " demo was" : " demos were") << " not processed";
		else
			cc::Out << "the demos after it were not processed";
		cc::Out << " (use -k to keep going)" << cc::ResetEndl;
	}
}
} // namespace demomend
