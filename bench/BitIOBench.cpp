#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace demomend;

namespace
{
	constexpr size_t BufferBytes = 1 << 20;

	// Field widths as a demo mixes them: flags, small counts, indices, whole
	// words and the odd 64-bit value, so that reads start at every bit offset.
	const std::vector<uint8_t>& Widths()
	{
		static const std::vector<uint8_t> widths = [] {
			std::mt19937 rng(42);
			const uint8_t common[] = { 1, 1, 3, 5, 6, 7, 8, 9, 11, 13, 16, 17, 20, 32, 32, 64 };
			std::vector<uint8_t> w(4096);
			for (auto& x : w)
				x = common[rng() % std::size(common)];
			return w;
		}();
		return widths;
	}

	std::shared_ptr<std::byte[]> RandomBuffer()
	{
		auto data = std::make_shared_for_overwrite<std::byte[]>(BufferBytes);
		std::mt19937 rng(7);
		for (size_t i = 0; i < BufferBytes; ++i)
			data[i] = static_cast<std::byte>(rng());
		return data;
	}

	template<typename Step>
	void ReadWholeBuffer(benchmark::State& state, Step step)
	{
		const auto data = RandomBuffer();
		const auto& widths = Widths();
		uint64_t bits = 0;
		for (auto _ : state)
		{
			BitIOReader reader(data, BufferBytes);
			uint64_t sum = 0;
			size_t i = 0;
			while (reader.RemainingBits() >= 64)
			{
				sum += step(reader, widths[i]);
				i = (i + 1) & (widths.size() - 1);
			}
			bits += reader.GetPosition().ToBits();
			benchmark::DoNotOptimize(sum);
		}
		state.SetBytesProcessed(static_cast<int64_t>(bits / 8));
	}
}

// Plain reads of mixed widths, into the narrowest type that holds them.
static void BM_ReadMixedWidths(benchmark::State& state)
{
	ReadWholeBuffer(state, [](BitIOReader& r, uint8_t bits) -> uint64_t {
		if (bits <= 8)
		{
			unsigned char v;
			r.Read(v, bits);
			return v;
		}
		if (bits <= 32)
		{
			unsigned int v;
			r.Read(v, bits);
			return v;
		}
		uint64_t v;
		r.Read(v, bits);
		return v;
	});
}
BENCHMARK(BM_ReadMixedWidths);

// Named reads with tracing off: the cost of the flag checks.
static void BM_NamedReadMixedWidths(benchmark::State& state)
{
	ReadWholeBuffer(state, [](BitIOReader& r, uint8_t bits) -> uint64_t {
		if (bits <= 32)
			return r.Read<unsigned int>("field", bits);
		uint64_t v;
		r.Read("field", v, bits);
		return v;
	});
}
BENCHMARK(BM_NamedReadMixedWidths);

// Whole bytes at a bit offset (fixed text fields of unaligned records).
static void BM_ReadBytesUnaligned(benchmark::State& state)
{
	const auto data = RandomBuffer();
	char block[260];
	for (auto _ : state)
	{
		BitIOReader reader(data, BufferBytes);
		reader.Seek(FromBits(3), Seek::Set);
		while (reader.RemainingBits() >= 8 * sizeof(block))
			reader.ReadBytes(block, sizeof(block));
		benchmark::DoNotOptimize(block);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (BufferBytes - sizeof(block)));
}
BENCHMARK(BM_ReadBytesUnaligned);

// Writes of mixed widths into a fresh writer, growth included.
static void BM_WriteMixedWidths(benchmark::State& state)
{
	const auto& widths = Widths();
	std::mt19937_64 rng(9);
	std::vector<uint64_t> values(widths.size());
	for (auto& v : values)
		v = rng();
	uint64_t bits = 0;
	for (auto _ : state)
	{
		BitIOWriter writer;
		size_t i = 0;
		while (writer.GetPosition().m_Bytes < BufferBytes)
		{
			writer.WriteUBits(values[i], widths[i]);
			i = (i + 1) & (widths.size() - 1);
		}
		bits += writer.GetPosition().ToBits();
		benchmark::DoNotOptimize(writer.GetSharedData()->m_Data);
	}
	state.SetBytesProcessed(static_cast<int64_t>(bits / 8));
}
BENCHMARK(BM_WriteMixedWidths);

// Copying a block between writers at different bit offsets, the way every
// length-prefixed block of the output is produced.
static void BM_WriteFromUnaligned(benchmark::State& state)
{
	const auto data = RandomBuffer();
	const int64_t dstOffset = state.range(0);
	for (auto _ : state)
	{
		BitIOReader source(data, BufferBytes);
		source.Seek(FromBits(5), Seek::Set);
		BitIOWriter writer;
		writer.WriteUBits(0, static_cast<unsigned>(dstOffset));
		writer.WriteFrom(source, source.GetRemaining());
		benchmark::DoNotOptimize(writer.GetSharedData()->m_Data);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BufferBytes);
}
BENCHMARK(BM_WriteFromUnaligned)->Arg(0)->Arg(3);

// Byte-aligned copy: a plain memory copy.
static void BM_WriteFromAligned(benchmark::State& state)
{
	const auto data = RandomBuffer();
	for (auto _ : state)
	{
		BitIOReader source(data, BufferBytes);
		BitIOWriter writer;
		writer.WriteFrom(source, source.GetRemaining());
		benchmark::DoNotOptimize(writer.GetSharedData()->m_Data);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BufferBytes);
}
BENCHMARK(BM_WriteFromAligned);
