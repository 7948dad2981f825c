/*
 * Measures decoding a block of network messages into message objects and encoding such objects
 * back into bits. Both benchmarks start from the same generated block of 384 messages, 64 rounds
 * of six kinds, and build it before timing starts. The encoding benchmark first decodes the block
 * once, so it writes messages that came from the decoder rather than the hand-filled ones.
 */
#include "PacketBuilder.h"

#include "net/NetEntityMessage.h"
#include "net/NetMessageCoder.h"
#include "net/NetPrintMessage.h"
#include "net/NetSetViewMessage.h"
#include "net/NetSoundMessage.h"
#include "net/NetTickMessage.h"
#include "world/NetGameEventMessage.h"

#include <benchmark/benchmark.h>

using namespace demomend;

namespace
{
	// A block of typical traffic: ticks, sounds, entity messages, game events,
	// prints and view changes.
	BitIOWriter MixedBlock()
	{
		NetMessageList messages;
		for (unsigned i = 0; i < 64; ++i)
		{
			auto tick = std::make_shared<NetTickMessage>();
			tick->m_Tick = 1000 + i;
			tick->m_HostFrameTime = 0.015f;
			messages.push_back(tick);

			auto sound = std::make_shared<NetSoundMessage>();
			sound->m_NumSounds = 3;
			// The payload is 40 + 23 = 63 bits, not a whole number of bytes. The entity message's
			// 25 bits and the event's 26 are uneven too, so the block isn't made of byte-sized
			// payloads alone.
			sound->m_Data = PacketBuilder::Payload({ { 0x123456789ull, 40 }, { 0x55, 23 } });
			messages.push_back(sound);

			auto entity = std::make_shared<NetEntityMessage>();
			entity->m_EntityIndex = i;
			entity->m_ClassID = 7;
			entity->m_Data = PacketBuilder::Payload({ { 0xABCDEFull, 24 }, { 1, 1 } });
			messages.push_back(entity);

			auto event = std::make_shared<NetGameEventMessage>();
			event->m_Data = PacketBuilder::Payload({ { 3, 9 }, { 0xFFFF, 16 }, { 1, 1 } });
			messages.push_back(event);

			auto print = std::make_shared<NetPrintMessage>();
			print->m_Message = "player connected";
			messages.push_back(print);

			auto view = std::make_shared<NetSetViewMessage>();
			view->m_ViewEntity = i;
			messages.push_back(view);
		}
		return PacketBuilder::EncodeMessages(messages);
	}

	void BM_DecodeMessages(benchmark::State& state)
	{
		const BitIOWriter block = MixedBlock();
		const BitIOReader input = PacketBuilder::Payload(block);
		for (auto _ : state)
		{
			// Decoding moves the reader, so each iteration takes a fresh copy that starts at the
			// first message.
			BitIOReader reader = input;
			// The list dies at the end of the iteration, so the time includes freeing the messages
			// as well as creating them.
			NetMessageList messages = NetMessageCoder::Decode(reader);
			benchmark::DoNotOptimize(messages.data());
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.EndPosition().BytesCeil()));
	}
	BENCHMARK(BM_DecodeMessages);

	void BM_EncodeMessages(benchmark::State& state)
	{
		const BitIOWriter block = MixedBlock();
		BitIOReader reader = PacketBuilder::Payload(block);
		const NetMessageList messages = NetMessageCoder::Decode(reader);
		for (auto _ : state)
		{
			// A new writer each time keeps the output from piling up across iterations, and puts
			// its buffer growth into the measured time.
			BitIOWriter writer;
			NetMessageCoder::Encode(writer, messages);
			benchmark::DoNotOptimize(writer.GetPosition());
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reader.EndPosition().BytesCeil()));
	}
	BENCHMARK(BM_EncodeMessages);
}
