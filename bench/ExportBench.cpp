// The whole pass over the real-shaped demo with a JSON Lines export
// listening: none, the small case of game events and players, and every
// kind. The JSON goes to a sink that counts its bytes and drops them, so the
// figures are those of decoding and formatting, not of a disk.

#include "BenchDemo.h"
#include "DemoBuilder.h"

#include "demo/DemoHeader.h"
#include "pass/DemoPass.h"
#include "export/JsonLinesExporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace demomend;

namespace
{
	const BenchDemo& Demo()
	{
		static const BenchDemo demo = BenchDemo::Generate(BenchShape::RealShaped, size_t(22) << 20);
		return demo;
	}

	// A stream that counts what is written to it and keeps nothing.
	struct CountingSink
	{
		uint64_t m_Bytes = 0;
		std::FILE* m_File = nullptr;

		CountingSink()
		{
#if defined(__GLIBC__)
			cookie_io_functions_t functions{};
			functions.write = [](void* cookie, const char*, size_t size) -> ssize_t {
				static_cast<CountingSink*>(cookie)->m_Bytes += size;
				return static_cast<ssize_t>(size);
			};
			m_File = fopencookie(this, "w", functions);
#else
			// Without cookie streams: a temporary file, which costs a disk.
			m_File = std::tmpfile();
#endif
			if (!m_File)
				throw std::runtime_error("cannot open the sink");
		}

		uint64_t Bytes()
		{
			std::fflush(m_File);
#if !defined(__GLIBC__)
			m_Bytes = static_cast<uint64_t>(std::ftell(m_File));
#endif
			return m_Bytes;
		}
		~CountingSink() { std::fclose(m_File); }
		CountingSink(const CountingSink&) = delete;
		CountingSink& operator=(const CountingSink&) = delete;
	};

	void BM_ExportPass(benchmark::State& state, std::optional<ExportKinds> kinds)
	{
		const BenchDemo& demo = Demo();
		const std::shared_ptr<std::byte[]> data = ToSharedBytes(demo.m_Bytes);
		uint64_t jsonBytes = 0;
		for (auto _ : state)
		{
			CountingSink sink;
			std::unique_ptr<JsonLinesExporter> exporter;
			DemoPass pass(data, demo.m_Bytes.size());
			if (kinds)
			{
				exporter = std::make_unique<JsonLinesExporter>(sink.m_File, pass.GetInputHeader(), *kinds);
				pass.AddListener(exporter.get());
			}
			pass.Run();
			if (exporter && !exporter->Finish())
			{
				state.SkipWithError("the export failed");
				return;
			}
			jsonBytes = sink.Bytes();
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(demo.m_Bytes.size()));
		state.counters["demo_MiB"] = double(demo.m_Bytes.size()) / (1 << 20);
		state.counters["json_MiB"] = double(jsonBytes) / (1 << 20);
		// JSON written per second of the whole pass (decoding included).
		state.counters["json_rate"] = benchmark::Counter(double(jsonBytes) * double(state.iterations()),
			benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
	}

	ExportKinds Small()
	{
		ExportKinds kinds = ExportKinds::None();
		kinds.Add(ExportKind::GameEvent);
		kinds.Add(ExportKind::Player);
		return kinds;
	}
}

BENCHMARK_CAPTURE(BM_ExportPass, real_shaped_no_export, std::nullopt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ExportPass, real_shaped_game_event_player, Small())
	->Unit(benchmark::kMillisecond)
	->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ExportPass, real_shaped_everything, ExportKinds::All())
	->Unit(benchmark::kMillisecond)
	->MinTime(2.0);
