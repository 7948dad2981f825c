#include "driver/DemoBatch.h"

#include "console/Console.h"
#include "driver/ExitStatus.h"
#include "driver/HeldOutput.h"
#include "driver/OutputTurn.h"
#include "driver/ProcessDemo.h"
#include "driver/ReportException.h"
#include "driver/Utf8Path.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace
{
	void CreateOutputFolder(const BatchDemo& demo)
	{
		std::error_code ec;
		const fs::path folder = PathFromUtf8(demo.m_OutputFolder);
		fs::create_directories(folder, ec);
		if (ec)
			throw fs::filesystem_error("create_directories", folder, ec);
	}

	// The pass on one demo; an exception that ends it is reported here.
	int RunPass(const BatchDemo& demo)
	{
		try
		{
			return ProcessDemo(demo.m_DemoPath, demo.m_OutputPath);
		}
		catch (const std::exception& e)
		{
			ReportException(e);
			return StatusMalformed;
		}
	}

	// A demo in flight on a thread of its own.
	struct Flight
	{
		explicit Flight(size_t heldOutputLimit) : m_Output(heldOutputLimit) {}

		BatchDemo m_Demo;
		HeldOutput m_Output;
		std::thread m_Thread;
		bool m_Released = false;
		bool m_Finished = false; // guarded by the batch's mutex
		int m_Status = 0;        // valid once finished
	};
}

int DemoBatch::Run(const Source& next)
{
	return m_Jobs == 1 ? RunInline(next) : RunParallel(next);
}

int DemoBatch::RunInline(const Source& next)
{
	for (BatchDemo demo; next(demo);)
	{
		int status;
		try
		{
			CreateOutputFolder(demo);
			status = ProcessDemo(demo.m_DemoPath, demo.m_OutputPath);
		}
		catch (const std::exception& e)
		{
			ReportException(e);
			status = StatusMalformed;
		}
		if (status != StatusOk)
			return status;
	}
	return StatusOk;
}

int DemoBatch::RunParallel(const Source& next)
{
	std::mutex mutex;
	std::condition_variable changed;
	unsigned running = 0; // passes alive, whether working or waiting for their turn
	std::deque<std::unique_ptr<Flight>> flights;
	bool more = true;

	// Whatever way this ends, no thread outlives its flight.
	struct Joiner
	{
		std::deque<std::unique_ptr<Flight>>& m_Flights;
		~Joiner()
		{
			for (auto& flight : m_Flights)
				flight->m_Output.Cancel();
			for (auto& flight : m_Flights)
				if (flight->m_Thread.joinable())
					flight->m_Thread.join();
		}
	} joiner{ flights };

	auto start = [&](BatchDemo demo) {
		auto flight = std::make_unique<Flight>(m_HeldOutputLimit);
		flight->m_Demo = std::move(demo);
		Flight* f = flight.get();
		{
			std::lock_guard lock(mutex);
			++running;
		}
		flights.push_back(std::move(flight));
		f->m_Thread = std::thread([f, &mutex, &changed, &running] {
			cc::IConsoleBackend* previousBackend = cc::SetThreadConsoleBackend(&f->m_Output);
			IOutputTurn* previousTurn = SetThreadOutputTurn(&f->m_Output);
			int status;
			try
			{
				status = RunPass(f->m_Demo);
				// Text a pass left without a line end belongs to its demo.
				cc::Out.flush();
				cc::Err.flush();
			}
			catch (const std::exception& e)
			{
				ReportException(e);
				status = StatusMalformed;
			}
			catch (...)
			{
				ReportException(std::runtime_error("Unknown error while processing " + f->m_Demo.m_DemoPath));
				status = StatusMalformed;
			}
			SetThreadOutputTurn(previousTurn);
			cc::SetThreadConsoleBackend(previousBackend);
			std::lock_guard lock(mutex);
			f->m_Status = status;
			f->m_Finished = true;
			--running;
			changed.notify_all();
		});
	};

	for (;;)
	{
		// Keep every job busy, with no more demos held back than there are jobs.
		{
			std::unique_lock lock(mutex);
			while (more && running < m_Jobs && flights.size() < 2 * size_t(m_Jobs))
			{
				lock.unlock();
				BatchDemo demo;
				more = next(demo);
				if (more)
					start(std::move(demo));
				lock.lock();
			}
		}
		if (flights.empty())
			return StatusOk;

		Flight& front = *flights.front();
		int status = -1;
		if (!front.m_Released)
		{
			// The front demo's turn: its folder, then its output so far and
			// from now on.
			front.m_Released = true;
			try
			{
				CreateOutputFolder(front.m_Demo);
				front.m_Output.Release();
			}
			catch (const std::exception& e)
			{
				front.m_Output.Cancel();
				ReportException(e);
				status = StatusMalformed;
			}
		}

		{
			std::unique_lock lock(mutex);
			changed.wait(lock, [&] {
				return status >= 0 || front.m_Finished ||
					(more && running < m_Jobs && flights.size() < 2 * size_t(m_Jobs));
			});
			if (status < 0 && !front.m_Finished)
				continue; // room for another demo
			if (status < 0)
				status = front.m_Status;
		}

		front.m_Thread.join();
		flights.pop_front();
		if (status != StatusOk)
			return status; // the joiner cancels and waits for the rest
	}
}
