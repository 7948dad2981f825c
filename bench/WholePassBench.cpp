// The whole pass (decode, apply, repair, re-encode) over generated demos of
// four shapes: entity-heavy and real-shaped ones of more than 20 MB, a
// signon-heavy one of about a megabyte and a short game's of about 0.7 MB. Each demo is generated in a child
// process and handed over as a file, so that the peak resident size this
// process reports is that of the passes (plus the loaded files) and not that
// of the generator.

#include "AllocationCounter.h"
#include "BenchDemo.h"

#include "demomend/Demo.h"
#include "pass/DemoPass.h"
#include "world/MessageVerifier.h"
#include "world/WorldState.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using namespace demomend;

namespace
{
	// Gives the least size to ask of the generator. The default covers EntityHeavy and RealShaped
	// with 22 << 20 = 23,068,672 bytes, which stays above 20 MB; SignonHeavy gets 1,048,576.
	size_t MinDemoBytes(BenchShape shape)
	{
		switch (shape)
		{
		case BenchShape::SignonHeavy: return size_t(1) << 20;
		case BenchShape::SignonReal: return 0; // as long as its packets make it
		default: return size_t(22) << 20;
		}
	}

	struct Input
	{
		std::shared_ptr<std::byte[]> m_Data;
		size_t m_Size = 0;
		// Filled from the five numbers of the stats file; m_Bytes stays empty, since the demo
		// itself is in m_Data.
		BenchDemo m_Stats; // counts only
	};

	// Forks a child that builds the demo and writes two files, waits for it, then loads the files
	// and deletes them. The generator's memory belongs to the child and goes with it, so it does
	// not count towards this process's peak.
	Input Generate(BenchShape shape)
	{
			// Both paths are fixed before the fork, so parent and child agree on them: getpid()
			// gives the parent's id here and would give another one in the child.
			const std::filesystem::path dir = std::filesystem::temp_directory_path();
			const std::filesystem::path demoPath = dir / ("demomend_bench_" + std::to_string(getpid()) + ".dem");
			const std::filesystem::path statsPath = dir / ("demomend_bench_" + std::to_string(getpid()) + ".txt");

			const pid_t child = fork();
			if (child < 0)
				throw std::runtime_error("fork failed");
			if (child == 0)
			{
				int status = 1;
				try
				{
					const BenchDemo demo = BenchDemo::Generate(shape, MinDemoBytes(shape));
					// The stream is a temporary, closed and flushed at the end of this statement.
					// That matters because _Exit below runs no destructors.
					std::ofstream(demoPath, std::ios::binary)
						.write(reinterpret_cast<const char*>(demo.m_Bytes.data()), std::streamsize(demo.m_Bytes.size()));
					// Five numbers separated by spaces; the parent reads them back below in the
					// same order, so a change here needs the same change there.
					std::ofstream(statsPath) << demo.m_Ticks << ' ' << demo.m_Properties << ' ' << demo.m_EntityRecords << ' '
											  << demo.m_EntitiesAtEnd << ' ' << demo.m_StringTableEntries;
					status = 0;
				}
				catch (const std::exception& e)
				{
					std::fprintf(stderr, "generating the benchmark demo failed: %s\n", e.what());
				}
				// _Exit leaves without running exit handlers or flushing stdio buffers inherited
				// from the parent, whose pending output could otherwise appear twice. The status
				// is still 1 if generating threw.
				std::_Exit(status);
			}
			int status = 0;
			// Three things must hold: the right child was reaped, it ended by exiting rather than
			// by a signal, and its exit status was 0.
			if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
				throw std::runtime_error("generating the benchmark demo failed");

			Input in;
			in.m_Size = std::filesystem::file_size(demoPath);
			in.m_Data.reset(new std::byte[in.m_Size]);
			std::ifstream(demoPath, std::ios::binary).read(reinterpret_cast<char*>(in.m_Data.get()), std::streamsize(in.m_Size));
			std::ifstream(statsPath) >> in.m_Stats.m_Ticks >> in.m_Stats.m_Properties >> in.m_Stats.m_EntityRecords >> in.m_Stats.m_EntitiesAtEnd
										>> in.m_Stats.m_StringTableEntries;
			std::filesystem::remove(demoPath);
			std::filesystem::remove(statsPath);
			return in;
	}

	const Input& GetInput(BenchShape shape)
	{
		// Keeps each generated demo for the rest of the run, so repeated calls and both benchmarks
		// share one input per shape. References into a std::map stay valid when other shapes are
		// added, which lets GetInput return one.
		static std::map<BenchShape, Input> inputs;
		auto it = inputs.find(shape);
		if (it == inputs.end())
			it = inputs.emplace(shape, Generate(shape)).first;
		return it->second;
	}

	// The high-water mark of the whole process, which does not fall again: a benchmark reports at
	// least the peak reached by those that ran before it. A ru_maxrss of 2048 gives 2.0.
	double PeakResidentMiB()
	{
		rusage usage{};
		getrusage(RUSAGE_SELF, &usage);
		return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
	}

	// With `verify`, the pass runs with --verify, which must find every
	// message exact.
	void BM_WholePass(benchmark::State& state, BenchShape shape, bool verify = false)
	{
		// Fetched before the timed loop, so neither generating nor loading the demo is measured.
		const Input& input = GetInput(shape);
		size_t entities = 0;
		size_t outputSize = 0;
		// Read after GetInput, so that allocations made while loading the input stay out of the
		// difference taken below.
		const uint64_t allocationsBefore = AllocationCount();
		for (auto _ : state)
		{
			// A new pass for each iteration, so its construction and destruction are part of the
			// measured time and allocations.
			DemoPass pass(input.m_Data, input.m_Size);
			if (verify)
				pass.EnableVerification();
			pass.Run();
			if (verify)
			{
				// Goes through every message kind; a single message counted as m_SameValues or
				// m_Different is enough to fail the benchmark.
				for (size_t k = 0; k < MessageVerifier::MessageKinds; ++k)
				{
					const auto& c = pass.GetVerifier()->GetCounts(static_cast<MessageVerifier::MessageKind>(k));
					if (c.m_SameValues + c.m_Different > 0)
					{
						// After SkipWithError the loop may be left early, and the return also
						// keeps the counters below from being set.
						state.SkipWithError("verification found messages that are not exact");
						return;
					}
				}
			}
			outputSize = pass.GetOutputBytes().size();
			// Starts again at 0 in each iteration, so the count is that of the last pass and not a
			// sum. Null slots in m_Entities add nothing.
			entities = 0;
			for (const auto& e : pass.GetWorld()->m_Entities)
				entities += e != nullptr;
			benchmark::DoNotOptimize(outputSize);
		}
		// Compares the last pass's entities with the count the generator recorded, so a pass that
		// loses or invents entities reports an error instead of a time.
		if (entities != input.m_Stats.m_EntitiesAtEnd)
		{
			state.SkipWithError("the pass ended with other entities than the demo holds");
			return;
		}
		const double iterations = double(state.iterations());
		// Averages over the iterations: 3000 allocations in 3 passes give 1000 per pass.
		const double allocations = double(AllocationCount() - allocationsBefore) / iterations;
		const double fileMiB = double(input.m_Size) / (1 << 20);

		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.m_Size));
		state.counters["file_MiB"] = fileMiB;
		state.counters["output_MiB"] = double(outputSize) / (1 << 20);
		state.counters["peak_rss_MiB"] = PeakResidentMiB();
		// Reported beside the peak for comparison; nothing here enforces it. A 22 MiB demo gives 3
		// * 22 + 64 = 130.
		state.counters["rss_limit_MiB"] = 3 * fileMiB + 64;
		state.counters["ticks"] = double(input.m_Stats.m_Ticks);
		state.counters["entity_records"] = double(input.m_Stats.m_EntityRecords);
		state.counters["properties"] = double(input.m_Stats.m_Properties);
		state.counters["entities_at_end"] = double(entities);
		state.counters["allocs_per_pass"] = allocations;
		state.counters["allocs_per_property"] = allocations / double(input.m_Stats.m_Properties);
		// The tick count serves as the number of packets.
		state.counters["allocs_per_packet"] = allocations / double(input.m_Stats.m_Ticks);
		state.counters["string_table_entries"] = double(input.m_Stats.m_StringTableEntries);
		state.counters["allocs_per_string_table_entry"] = allocations / double(input.m_Stats.m_StringTableEntries);
	}
}

namespace
{
	// What a program that reads only game events costs: a decode-only run
	// (no repair, no re-encoding) with one game event handler, against the
	// whole pass above on the same demo.
	void BM_GameEventsOnly(benchmark::State& state, BenchShape shape, bool subscribe = true)
	{
		const Input& input = GetInput(shape);
		uint64_t events = 0;
		for (auto _ : state)
		{
			Demo demo(input.m_Data, input.m_Size);
			events = 0;
			// Without a handler nothing would count, so one is added by hand to get past the zero
			// check below; game_events then reads 1.
			if (subscribe)
				demo.Events().OnGameEvent("", [&](const GameEventView&) { ++events; });
			else
				++events;
			demo.Run();
			benchmark::DoNotOptimize(events);
		}
		if (events == 0)
		{
			state.SkipWithError("no game event was seen");
			return;
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.m_Size));
		state.counters["game_events"] = double(events);
	}
}

// Passing false registers no handler, which gives the bare decoding cost to set against
// real_shaped.
BENCHMARK_CAPTURE(BM_GameEventsOnly, real_shaped_nothing, BenchShape::RealShaped, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_GameEventsOnly, entity_heavy, BenchShape::EntityHeavy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_GameEventsOnly, real_shaped, BenchShape::RealShaped)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_GameEventsOnly, signon_heavy, BenchShape::SignonHeavy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_GameEventsOnly, signon_real, BenchShape::SignonReal)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WholePass, entity_heavy, BenchShape::EntityHeavy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WholePass, real_shaped, BenchShape::RealShaped)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WholePass, signon_heavy, BenchShape::SignonHeavy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WholePass, signon_real, BenchShape::SignonReal)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The trailing true turns verification on; the time then includes the verifier's work and the
// check of its counts.
BENCHMARK_CAPTURE(BM_WholePass, entity_heavy_verify, BenchShape::EntityHeavy, true)
	->Unit(benchmark::kMillisecond)
	->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WholePass, real_shaped_verify, BenchShape::RealShaped, true)
	->Unit(benchmark::kMillisecond)
	->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WholePass, signon_heavy_verify, BenchShape::SignonHeavy, true)
	->Unit(benchmark::kMillisecond)
	->MinTime(2.0);
