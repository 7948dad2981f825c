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

int DemoBatch::RunParallel(const Source& next)
{
	const unsigned jobs = m_Settings.m_Jobs;
	std::mutex mutex;
	std::condition_variable changed;
	// Demos in list order from the one whose turn it is; those not yet taken
	// by a worker, in the same order; the workers. A worker lives for the
	// whole batch, so that the memory its passes free stays with it for the
	// next one.
	std::deque<std::unique_ptr<Flight>> flights;
	std::deque<Flight*> pending;           // guarded by the mutex
	std::vector<std::thread> workers;
	unsigned running = 0;                  // passes taken, whether working or waiting for their turn
	bool shutdown = false;                 // guarded by the mutex
	bool more = true;
	// A demo that reads what one before it in flight writes (a list naming
	// an earlier demo's repaired copy) starts only once that one is done, as
	// it would one demo at a time; no demo after it is taken until then.
	Flight* deferred = nullptr;

	// Whatever way this ends, the workers are gone before the flights.
	struct Joiner
	{
		std::mutex& m_Mutex;
		std::condition_variable& m_Changed;
		std::deque<std::unique_ptr<Flight>>& m_Flights;
		std::deque<Flight*>& m_Pending;
		std::vector<std::thread>& m_Workers;
		bool& m_Shutdown;
		~Joiner()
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
	} joiner{ mutex, changed, flights, pending, workers, shutdown };

	auto work = [&] {
		for (;;)
		{
			Flight* f;
			{
				std::unique_lock lock(mutex);
				changed.wait(lock, [&] { return shutdown || !pending.empty(); });
				if (pending.empty())
					return;
				f = pending.front();
				pending.pop_front();
				++running;
			}
			cc::IConsoleBackend* previousBackend = cc::SetThreadConsoleBackend(&f->m_Output);
			IOutputTurn* previousTurn = SetThreadOutputTurn(&f->m_Output);
			DemoOutcome outcome;
			int status;
			try
			{
				status = RunPass(f->m_Demo, outcome);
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
				outcome.m_Error = "Unknown error while processing " + f->m_Demo.m_DemoPath;
				ReportException(std::runtime_error(outcome.m_Error));
				status = StatusMalformed;
			}
			SetThreadOutputTurn(previousTurn);
			cc::SetThreadConsoleBackend(previousBackend);
			{
				std::lock_guard lock(mutex);
				f->m_Status = status;
				f->m_Outcome = std::move(outcome);
				f->m_Finished = true;
				--running;
			}
			changed.notify_all();
		}
	};

	// Keep every job busy, with no more demos held back than there are jobs.
	auto room = [&] {
		return more && !deferred && running + pending.size() < jobs && flights.size() < 2 * size_t(jobs);
	};

	for (;;)
	{
		{
			std::unique_lock lock(mutex);
			if (deferred && flights.front().get() == deferred)
			{
				pending.push_back(deferred);
				deferred = nullptr;
				changed.notify_all();
			}
			while (room())
			{
				lock.unlock();
				BatchDemo demo;
				more = next(demo);
				if (more)
				{
					auto flight = std::make_unique<Flight>(m_Settings.m_HeldOutputLimit);
					flight->m_Demo = std::move(demo);
					flight->m_OutputKey = PathKey(PathFromUtf8(flight->m_Demo.m_OutputPath));
					const std::string inputKey = PathKey(PathFromUtf8(flight->m_Demo.m_DemoPath));
					const bool waits = std::any_of(
						flights.begin(), flights.end(), [&](const auto& f) { return f->m_OutputKey == inputKey; });
					Flight* f = flight.get();
					flights.push_back(std::move(flight));
					if (workers.size() < jobs)
						workers.emplace_back(work);
					lock.lock();
					if (waits)
						deferred = f;
					else
					{
						pending.push_back(f);
						changed.notify_all();
					}
				}
				else
					lock.lock();
			}
		}
		if (flights.empty())
			return m_Status;

		Flight& front = *flights.front();
		if (!front.m_Released)
		{
			// The front demo's turn: its output so far and from now on.
			front.m_Released = true;
			front.m_Output.Release();
		}

		int status = -1;
		DemoOutcome outcome;
		{
			std::unique_lock lock(mutex);
			for (;;)
			{
				if (front.m_Finished || room())
					break;
				if (m_Settings.m_Progress)
				{
					const size_t inFlight = running + pending.size();
					lock.unlock();
					DrawProgress(inFlight, front.m_Demo.m_DemoPath);
					lock.lock();
					changed.wait_for(lock, std::chrono::duration<double>(ProgressInterval));
				}
				else
					changed.wait(lock);
			}
			if (!front.m_Finished)
				continue; // room for another demo
			status = front.m_Status;
			outcome = std::move(front.m_Outcome);
		}

		const BatchDemo demo = std::move(front.m_Demo);
		flights.pop_front();
		if (!Record(demo, status, outcome))
			return m_Status; // the joiner cancels the rest and waits for the workers
		if (m_Settings.m_Progress)
		{
			std::unique_lock lock(mutex);
			const size_t inFlight = running + pending.size();
			lock.unlock();
			DrawProgress(inFlight, {});
		}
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
