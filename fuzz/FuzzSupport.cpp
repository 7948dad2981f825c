#include "FuzzSupport.h"

#include "bitio/MalformedDemo.h"
#include "common/PrintFlags.h"
#include "console/IConsoleBackend.h"
#include "pass/DemoPass.h"
#include "driver/ProcessDemo.h"
#include "pass/Salvage.h"
#include "export/JsonLinesExporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <stdexcept>
#include <typeinfo>

using namespace demomend;

namespace fuzz
{
	namespace
	{
		class DiscardingConsoleBackend : public cc::IConsoleBackend
		{
		public:
			void Write(std::FILE*, std::string_view) override {}
		};

		[[noreturn]] void Fault(const char* what, const char* type)
		{
			std::fprintf(stderr, "fault: exception %s: %s\n", type, what);
			std::fflush(stderr);
			std::abort();
		}
	}

	void DiscardConsole()
	{
		static DiscardingConsoleBackend backend;
		static const bool installed = (cc::SetConsoleBackend(&backend), true);
		(void)installed;
	}

	void SetTracing(bool on)
	{
		g_PrintNet = on;
		g_PrintDemo = on;
		g_PrintVars = on;
		g_PrintStringTables = on;
		g_PrintUsers = on;
		g_PrintRaw = false;
	}

	void SetRawTracing(bool on)
	{
		g_PrintRaw = on;
	}

	std::shared_ptr<std::byte[]> CopyInput(std::span<const std::byte> bytes)
	{
		// make_shared would place the bytes after the control block, where a
		// read past their end could stay unnoticed inside the allocation.
		std::shared_ptr<std::byte[]> data(new std::byte[bytes.size()]);
		if (!bytes.empty())
			std::memcpy(data.get(), bytes.data(), bytes.size());
		return data;
	}

	bool RunGuarded(const std::function<void()>& pass)
	{
		try
		{
			pass();
			return true;
		}
		catch (const MalformedDemo&)
		{
			// What the pass reports for malformed data; any other exception
			// is a fault.
		}
		catch (const std::exception& e)
		{
			Fault(e.what(), typeid(e).name());
		}
		catch (...)
		{
			Fault("(not a std::exception)", "unknown");
		}
		return false;
	}

	bool RunDemo(std::span<const std::byte> bytes)
	{
		// The empty output path makes a repaired demo fail to be written
		// instead of landing in a file.
		return RunGuarded([&] { ProcessDemoData(CopyInput(bytes), bytes.size(), std::string()); });
	}

	bool RunDemoExporting(std::span<const std::byte> bytes)
	{
		static std::FILE* const s_Sink = std::fopen("/dev/null", "wb");
		if (!s_Sink)
		{
			std::fprintf(stderr, "cannot open /dev/null\n");
			std::abort();
		}
		return RunGuarded([&] {
			// Declared first, so that it outlives the world that lists it.
			std::unique_ptr<JsonLinesExporter> exporter;
			DemoPass pass(CopyInput(bytes), bytes.size());
			exporter = std::make_unique<JsonLinesExporter>(s_Sink, pass.GetInputHeader(), ExportKinds::All());
			pass.AddListener(exporter.get());
			pass.Run();
			exporter->Finish();
		});
	}

	void CheckReencoding(std::span<const std::byte> bytes)
	{
		std::vector<std::byte> output;
		if (!RunGuarded([&] {
				// Verifying as well: it must cope with whatever the pass
				// accepts, and change nothing of the output.
				DemoPass pass(CopyInput(bytes), bytes.size());
				pass.EnableVerification();
				pass.Run();
				const std::span<const std::byte> written = pass.GetOutputBytes();
				output.assign(written.begin(), written.end());
			}))
			return;

		try
		{
			DemoPass again(CopyInput(output), output.size());
			again.Run();
		}
		catch (const std::exception& e)
		{
			std::fprintf(stderr, "fault: the re-encoded demo (%zu bytes) does not decode: %s\n", output.size(),
				e.what());
			std::fflush(stderr);
			std::abort();
		}
	}

	void CheckSalvage(std::span<const std::byte> bytes)
	{
		std::vector<std::byte> output;
		{
			DemoPass pass(CopyInput(bytes), bytes.size());
			std::string reason;
			try
			{
				pass.Run();
				return;
			}
			catch (const std::exception& e)
			{
				reason = e.what();
			}
			const std::optional<salvage::Output> salvaged = salvage::CutBeforeFailure(pass, reason);
			if (!salvaged)
				return;
			output.assign(salvaged->m_Bytes.begin(), salvaged->m_Bytes.end());
		}

		try
		{
			DemoPass again(CopyInput(output), output.size());
			again.Run();
			if (salvage::MendPlaybackFields(again))
				throw std::logic_error("its playback fields were set again");
		}
		catch (const std::exception& e)
		{
			std::fprintf(stderr, "fault: the salvaged demo (%zu bytes) is not clean: %s\n", output.size(), e.what());
			std::fflush(stderr);
			std::abort();
		}
	}
}
