/*
 * Loads a demo's bytes into one shared buffer and drives a DemoPass over them, turning its end or
 * failure into a RunResult. Start() readies a pass and begins it, Step() advances it and Finish()
 * collects the result; Run() chains the three. A standard exception from Begin() or Step() goes
 * through Salvage(), which either fills the result, so that later steps stop at once, or lets the
 * exception go on.
 */
#include "demomend/Demo.h"

#include "console/Console.h"
#include "pass/Salvage.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace demomend
{
	namespace
	{
		[[noreturn]] void RaiseFileError(const std::string& what, const std::filesystem::path& path, int error)
		{
			// A stream can fail without setting errno; EIO then keeps the error from reading as
			// success.
			throw std::system_error(error ? error : EIO, std::generic_category(), what + " " + path.string());
		}
	}

	Demo Demo::Open(const std::filesystem::path& path)
	{
		// Only a regular file: a folder opens as a stream on some systems,
		// and opening a FIFO waits for a writer.
		std::error_code ec;
		if (!std::filesystem::is_regular_file(path, ec))
		{
			if (ec)
				RaiseFileError("Unable to open", path, ec.value());
			RaiseFileError("Not a regular file:", path, EINVAL);
		}
		// Cleared so that a value left by an earlier call is not reported as the reason.
		errno = 0;
		// Opened at the end, so that tellg() gives the size.
		std::ifstream file(path, std::ios::binary | std::ios::ate);
		if (!file.is_open())
			RaiseFileError("Unable to open", path, errno);
		const std::streamoff end = file.tellg();
		if (!file || end < 0)
			RaiseFileError("Unable to determine the size of", path, errno);
		const size_t size = static_cast<size_t>(end);
		std::shared_ptr<std::byte[]> data = std::make_shared_for_overwrite<std::byte[]>(size);
		file.seekg(0, std::ios::beg);
		errno = 0;
		file.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size));
		// A file that shrank after its size was taken gives a short count and ends here.
		if (file.gcount() != static_cast<std::streamsize>(size))
			RaiseFileError("Unable to read all of", path, errno);
		return Demo(std::move(data), size);
	}

	Demo Demo::FromBytes(std::span<const std::byte> bytes)
	{
		std::shared_ptr<std::byte[]> data = std::make_shared_for_overwrite<std::byte[]>(bytes.size());
		// An empty span may hold a null pointer, which memcpy is not to be given.
		if (!bytes.empty())
			std::memcpy(data.get(), bytes.data(), bytes.size());
		return Demo(std::move(data), bytes.size());
	}

	Demo::Demo(std::shared_ptr<std::byte[]> data, size_t size)
		: m_Data(std::move(data)), m_Size(size), m_Events(std::make_unique<demomend::Events>()),
		  m_Pass(std::make_unique<DemoPass>(m_Data, m_Size))
	{
	}

	Demo::~Demo() = default;
	// The Events sits behind a pointer, so the dispatcher's reference to it survives a move of the
	// Demo.
	Demo::Demo(Demo&&) noexcept = default;
	Demo& Demo::operator=(Demo&&) noexcept = default;

	void Demo::AddListener(IWorldEventListener* listener)
	{
		// Kept here too, because a later Start() makes a new pass that has to be given the same
		// listeners.
		m_Listeners.push_back(listener);
		m_Pass->AddListener(listener);
	}

	const Demo::PlayerList& Demo::Players()
	{
		static const PlayerList none;
		const std::shared_ptr<WorldState>& world = m_Pass->GetWorld();
		if (!world)
			return none;
		world->m_Players.Update(*world);
		return world->m_Players;
	}

	RunResult Demo::Run(const RunOptions& options)
	{
		Start(options);
		while (Step())
		{
		}
		return Finish();
	}

	void Demo::Start(const RunOptions& options)
	{
		// A run after the first gets a pass of its own; the one before is
		// released first, so that what it prints when it goes comes before
		// the new run.
		if (m_Started)
		{
			m_Pass.reset();
			// Dropped after the pass that lists it. The next one starts with no memory of the
			// tables and players of the last run.
			m_Dispatcher.reset();
			m_Pass = std::make_unique<DemoPass>(m_Data, m_Size);
			for (IWorldEventListener* listener : m_Listeners)
				m_Pass->AddListener(listener);
		}
		m_Started = true;
		if (!m_Events->Empty())
		{
			if (!m_Dispatcher)
				m_Dispatcher = MakeEventDispatcher(*m_Events);
			m_Pass->AddListener(m_Dispatcher.get());
		}
		m_Options = options;
		// Reset before Begin(), since a salvage there already fills it.
		m_Result = RunResult();
		m_FailurePosition.clear();

		const bool repair = options.m_Mode == RunOptions::Mode::Repair;
		if (!repair)
			m_Pass->SkipRepair();
		if (!repair || (!options.m_Reencode && !options.m_Salvage))
			m_Pass->SkipReencoding();
		if (options.m_Verify)
			m_Pass->EnableVerification();
		if (options.m_ReportUsers)
			m_Pass->ReportUsers();
		m_Pass->SetCancelFlag(options.m_Cancel);
		m_Pass->SetProgress(options.m_Progress);

		try
		{
			m_Pass->Begin();
		}
		catch (const std::exception& e)
		{
			Salvage(e);
		}
		catch (...)
		{
			// What is not a std::exception is not salvaged; its position is noted and it goes on.
			m_FailurePosition = m_Pass->DescribePosition();
			throw;
		}
	}

	void Demo::Salvage(const std::exception& e)
	{
		m_FailurePosition = m_Pass->DescribePosition();
		// The bare throw raises the exception being handled again, with its own type. This method
		// must therefore be called from a catch block; with no exception active the throw would
		// end the program.
		if (!m_Options.m_Salvage || m_Options.m_Mode != RunOptions::Mode::Repair)
			throw;
		// Salvage keeps what comes before the failing command, if anything
		// can be kept.
		const std::optional<salvage::Output> output = salvage::CutBeforeFailure(*m_Pass, e.what());
		if (!output)
			throw;
		m_Result.m_Salvaged = true;
		m_Result.m_Failure = e.what();
		m_Result.m_Output = output->m_Bytes;
		m_Result.m_DroppedBytes = output->m_DroppedBytes;
		m_Result.m_DroppedFrom = output->m_DroppedFrom;
	}

	bool Demo::Step()
	{
		// A salvaged run is over, so the pass that failed is not stepped again.
		if (m_Result.m_Salvaged)
			return false;
		try
		{
			return m_Pass->Step();
		}
		catch (const std::exception& e)
		{
			// Comes back only if the demo was salvaged; otherwise it throws.
			Salvage(e);
			return false;
		}
		catch (...)
		{
			m_FailurePosition = m_Pass->DescribePosition();
			throw;
		}
	}

	RunResult Demo::Finish()
	{
		if (m_Result.m_Salvaged)
			return m_Result;
		DemoPass& pass = *m_Pass;
		// Holds for a cancelled run as well, since the flag is read after this check; a salvaged
		// run has returned above.
		if (pass.GetPosition().m_Stage != DemoPass::Stage::Done)
			throw std::logic_error("Demo::Finish: the run is not done");
		m_Result.m_Cancelled = pass.WasCancelled();
		if (m_Result.m_Cancelled)
			return m_Result;

		const uint64_t after = pass.GetBytesAfterStop();
		m_Result.m_DroppedBytes = after;
		// The byte after the stop: a stop at byte 999 gives 1000, even when nothing follows it.
		m_Result.m_DroppedFrom = pass.GetStopOffset() + 1;
		// Up to this limit the bytes are counted in the result without a warning.
		if (after > MaxBytesAfterStop)
		{
			cc::Out << cc::Yellow << "Warning: " << after << " bytes follow the dem_stop at byte "
					<< pass.GetStopOffset() << ", from byte " << pass.GetStopOffset() + 1
					<< " on; they are not part of the demo and are left out of the output" << cc::ResetEndl;
		}
		if (m_Options.m_Mode != RunOptions::Mode::Repair)
			return m_Result;

		m_Result.m_Repaired = pass.IsRepaired();
		// Has to come before ShouldWrite(), which reads m_Mended: a demo changed in its playback
		// fields alone gets its output too.
		m_Result.m_Mended = m_Options.m_Salvage && salvage::MendPlaybackFields(pass);
		// Without re-encoding m_Repaired may be true while the output stays empty.
		if (m_Result.ShouldWrite() && pass.IsReencoding())
			m_Result.m_Output = pass.GetOutputBytes();
		return m_Result;
	}
}
