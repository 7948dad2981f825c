/*
 * Measures reading and writing the entry block of a string table update, and reading a whole
 * compressed create message. All three benchmarks use the same 1,000 generated entries and prepare
 * their input before the timed loop.
 */
#include "StringTableBuilder.h"

#include <benchmark/benchmark.h>

using namespace demomend;

namespace
{
	std::vector<StringTableBuilder::Entry> ModelEntries(int count)
	{
		std::vector<StringTableBuilder::Entry> entries;
		// Names differ only in their number, and user data runs from 0 to 7 bytes. Entry 300, for
		// example, gets 300 % 8 = 4 bytes of value 44, which is 300 cut to eight bits.
		for (int i = 0; i < count; ++i)
			entries.push_back({ "models/props/crate_" + std::to_string(i) + ".model", std::vector<uint8_t>(i % 8, uint8_t(i)) });
		return entries;
	}

	void ReadEntryBlock(benchmark::State& state)
	{
		const StringTableUpdate update = StringTableBuilder::Update(1024, ModelEntries(1000));
		BitIOWriter w;
		update.WriteElement(w);
		for (auto _ : state)
		{
			// Reading fills the update, so each iteration needs a new one. The 1024 and 1000 must
			// agree with what the block was written with above.
			StringTableUpdate read(1024, false, 0, 0, 1000);
			BitIOReader r = StringTableBuilder::Contents(w);
			read.ReadElement(r);
			benchmark::DoNotOptimize(read.m_EntryList.data());
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.EndPosition().BytesCeil()));
	}
	BENCHMARK(ReadEntryBlock);

	void WriteEntryBlock(benchmark::State& state)
	{
		const StringTableUpdate update = StringTableBuilder::Update(1024, ModelEntries(1000));
		for (auto _ : state)
		{
			BitIOWriter w;
			update.WriteElement(w);
			benchmark::DoNotOptimize(w.GetSharedData()->m_Data);
		}
	}
	BENCHMARK(WriteEntryBlock);

	// A compressed create message at a bit offset: decompression through the
	// source window.
	void ReadCompressedCreate(benchmark::State& state)
	{
		const BitIOWriter body = StringTableBuilder::CreateMessageBody("models", 1024, ModelEntries(1000), true);
		BitIOWriter shifted;
		// Three filler bits put the message off byte alignment; the reader below has to skip the
		// same three.
		shifted.WriteUBits(0, 3);
		BitIOReader bits = StringTableBuilder::Contents(body);
		shifted.WriteFrom(bits, body.EndPosition());
		for (auto _ : state)
		{
			BitIOReader r = StringTableBuilder::Contents(shifted);
			r.Seek(FromBits(3), demomend::Seek::Start);
			NetCreateStringTableMessage msg;
			msg.ReadElement(r);
			benchmark::DoNotOptimize(msg.m_Update->m_EntryList.data());
		}
	}
	BENCHMARK(ReadCompressedCreate);
}
