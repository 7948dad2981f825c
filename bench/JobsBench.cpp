// A list of eight demos run by the batch with 1, 2, 4 and 8 jobs: the wall
// time of the whole list (load, decode, apply, repair, re-encode, write),
// console output discarded. The demos are real-shaped (see BenchDemo.h), each
// generated with its own seed and written to a temporary folder once.

#include "BenchDemo.h"

#include "console/IConsoleBackend.h"
#include "driver/DemoBatch.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace demomend;

namespace fs = std::filesystem;

namespace
{
	constexpr size_t DemoCount = 8;
	constexpr size_t DemoBytes = size_t(8) << 20;

	class DiscardConsole final : public cc::IConsoleBackend
	{
	public:
		void Write(std::FILE*, std::string_view) override {}
	};

	struct ListOfDemos
	{
		fs::path m_Folder;
		std::vector<BatchDemo> m_Demos;
		size_t m_Bytes = 0;

		ListOfDemos()
		{
			std::string pattern = (fs::temp_directory_path() / "demomend-jobs-bench-XXXXXX").string();
			if (!mkdtemp(pattern.data()))
				throw std::runtime_error("mkdtemp failed");
			m_Folder = pattern;
			for (size_t i = 0; i < DemoCount; ++i)
			{
				const BenchDemo demo = BenchDemo::Generate(BenchShape::RealShaped, DemoBytes, 1000 + uint32_t(i));
				const fs::path path = m_Folder / ("demo" + std::to_string(i) + ".dem");
				std::ofstream(path, std::ios::binary)
					.write(reinterpret_cast<const char*>(demo.m_Bytes.data()), std::streamsize(demo.m_Bytes.size()));
				m_Bytes += demo.m_Bytes.size();
				m_Demos.push_back({ path.string(), (m_Folder / "repaired").string(),
					(m_Folder / "repaired" / path.filename()).string(), {} });
			}
		}
		~ListOfDemos()
		{
			std::error_code ec;
			fs::remove_all(m_Folder, ec);
		}
	};

	void BM_ListOfEightDemos(benchmark::State& state)
	{
		static const ListOfDemos list;
		DiscardConsole discard;
		cc::IConsoleBackend* previous = cc::SetConsoleBackend(&discard);
		const unsigned jobs = static_cast<unsigned>(state.range(0));
		for (auto _ : state)
		{
			size_t at = 0;
			const int status = DemoBatch(jobs).Run([&](BatchDemo& demo) {
				if (at == list.m_Demos.size())
					return false;
				demo = list.m_Demos[at++];
				return true;
			});
			if (status != 0)
				state.SkipWithError("a demo of the list failed");
		}
		cc::SetConsoleBackend(previous);
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(list.m_Bytes));
	}
}

BENCHMARK(BM_ListOfEightDemos)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
