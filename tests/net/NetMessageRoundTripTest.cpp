// Every message kind of the connection, sound, voice, view, user, entity and
// game event families: hand-assembled input is decoded, described and
// re-encoded, and the output bits are compared with the input (or with the
// documented re-encoding where it differs).

#include "NetTestSupport.h"

#include "net/NetMessageCoder.h"
#include "net/NetMessageFactory.h"
#include "net/NetMessagePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <typeinfo>

using namespace demomend;

using namespace nettest;

namespace
{
	struct RoundTripCase
	{
		const char* m_Name;
		NetMessageType m_Type;
		std::function<void(Bits&)> m_Body;
		std::string m_Description;
		// The body the message is written back as, when it differs from the input.
		std::function<void(Bits&)> m_Rewritten = nullptr;
	};

	void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.m_Name; }

	Bits WithType(NetMessageType type, const std::function<void(Bits&)>& body)
	{
		Bits bits;
		bits.U(static_cast<unsigned>(type), 6);
		body(bits);
		return bits;
	}

	// Coordinate 100.0: integer flag, no fraction, positive, 99 (one less).
	void Coord100(Bits& b) { b.U(1, 1).U(0, 1).U(0, 1).U(99, 14); }
	// Coordinate -5.5: both flags, negative, 4, fraction 16/32.
	void CoordMinus5p5(Bits& b) { b.U(1, 1).U(1, 1).U(1, 1).U(4, 14).U(16, 5); }

	void ServerInfoBody(Bits& b, char platform)
	{
		b.U(24, 16).U(7, 32).U(1, 1).U(0, 1).U(0xDEADBEEF, 32).U(300, 16);
		for (unsigned i = 0; i < 16; ++i)
			b.U(0xF0 + i, 8);
		b.U(2, 8).U(10, 8).F(0.015625f).U(static_cast<unsigned char>(platform), 8);
		b.Str("gamedir").Str("de_map").Str("sky").Str("host").U(1, 1);
	}

	const std::string Name255(255, 'c');

	const RoundTripCase Cases[] = {
		{ "File", NetMessageType::NET_FILE, [](Bits& b) { b.U(77, 32).Str("maps/a.bsp").U(1, 1); },
			"net_File: maps/a.bsp 1" },
		{ "Tick", NetMessageType::NET_TICK, [](Bits& b) { b.U(1234, 32).U(0, 16).U(65535, 16); },
			"net_Tick: tick 1234" },
		{ "TickFrameTimes", NetMessageType::NET_TICK, [](Bits& b) { b.U(0xFFFFFFFF, 32).U(1, 16).U(33333, 16); },
			"net_Tick: tick 4294967295" },
		{ "StringCmd", NetMessageType::NET_STRINGCMD, [](Bits& b) { b.Str("say hello world"); },
			"net_StringCmd: \"say hello world\"" },
		{ "SetConVar", NetMessageType::NET_SETCONVAR,
			[](Bits& b) { b.U(2, 8).Str("sv_a").Str("1").Str("sv_b").Str(""); },
			"net_SetConVar: 2 cvars, \"sv_a\"=\"1\"" },
		{ "SetConVarEmpty", NetMessageType::NET_SETCONVAR, [](Bits& b) { b.U(0, 8); }, "net_SetConVar: 0 cvars" },
		{ "SignonState", NetMessageType::NET_SIGNONSTATE, [](Bits& b) { b.U(6, 8).U(42, 32); },
			"net_SignonState: state 6, count 42" },
		{ "Print", NetMessageType::SVC_PRINT, [](Bits& b) { b.Str("hello there"); },
			"svc_Print: \"hello there\"" },
		{ "ServerInfo", NetMessageType::SVC_SERVERINFO, [](Bits& b) { ServerInfoBody(b, 'w'); },
			"svc_ServerInfo: game \"gamedir\", map \"de_map\", max 10" },
		{ "ServerInfoUpperPlatform", NetMessageType::SVC_SERVERINFO, [](Bits& b) { ServerInfoBody(b, 'L'); },
			"svc_ServerInfo: game \"gamedir\", map \"de_map\", max 10", [](Bits& b) { ServerInfoBody(b, 'l'); } },
		{ "ServerInfoOtherPlatform", NetMessageType::SVC_SERVERINFO, [](Bits& b) { ServerInfoBody(b, 'x'); },
			"svc_ServerInfo: game \"gamedir\", map \"de_map\", max 10", [](Bits& b) { ServerInfoBody(b, '?'); } },
		{ "SetPause", NetMessageType::SVC_SETPAUSE, [](Bits& b) { b.U(1, 1); }, "svc_SetPause: paused" },
		{ "SetUnpause", NetMessageType::SVC_SETPAUSE, [](Bits& b) { b.U(0, 1); }, "svc_SetPause: unpaused" },
		{ "GetCvarValue", NetMessageType::SVC_GETCVARVALUE, [](Bits& b) { b.U(uint32_t(-5), 32).Str("sv_cheats"); },
			"svc_GetCvarValue: cvar: sv_cheats, cookie: -5" },
		// A name at the read limit has no terminator; writing it must not add one.
		{ "GetCvarValueLongName", NetMessageType::SVC_GETCVARVALUE,
			[](Bits& b) { b.U(9, 32).Str(Name255, false); }, "svc_GetCvarValue: cvar: " + Name255 + ", cookie: 9" },
		{ "SoundsReliable", NetMessageType::SVC_SOUND, [](Bits& b) { b.U(1, 1).U(9, 8).Pattern(9); },
			"svc_Sounds: number 1, reliable, bytes 2" },
		{ "SoundsUnreliable", NetMessageType::SVC_SOUND, [](Bits& b) { b.U(0, 1).U(4, 8).U(300, 16).Pattern(300); },
			"svc_Sounds: number 4, bytes 38" },
		{ "SoundsEmpty", NetMessageType::SVC_SOUND, [](Bits& b) { b.U(0, 1).U(0, 8).U(0, 16); },
			"svc_Sounds: number 0, bytes 0" },
		{ "Prefetch", NetMessageType::SVC_PREFETCH, [](Bits& b) { b.U(16383, 14); },
			"svc_Prefetch: type0 index 16383" },
		{ "BspDecal", NetMessageType::SVC_BSPDECAL,
			[](Bits& b) {
				b.U(0b101, 3);
				Coord100(b);
				CoordMinus5p5(b);
				b.U(300, 9).U(1, 1).U(7, 11).U(123, 13).U(1, 1);
			},
			"svc_BspDecal: tex 300, ent 7, mod 123 lowpriority 1" },
		{ "BspDecalNoPosition", NetMessageType::SVC_BSPDECAL, [](Bits& b) { b.U(0, 3).U(5, 9).U(0, 1).U(0, 1); },
			"svc_BspDecal: tex 5, ent 0, mod 0 lowpriority 0" },
		// Present on the wire but equal to zero: written back absent.
		{ "BspDecalZeroCoordinates", NetMessageType::SVC_BSPDECAL,
			[](Bits& b) {
				b.U(0b111, 3);
				b.U(0, 1).U(0, 1);                 // x: both flags clear
				b.U(0, 1).U(1, 1).U(1, 1).U(0, 5); // y: fraction only, 0 (negative zero)
				Coord100(b);
				b.U(5, 9).U(0, 1).U(0, 1);
			},
			"svc_BspDecal: tex 5, ent 0, mod 0 lowpriority 0",
			[](Bits& b) {
				b.U(0b100, 3);
				Coord100(b);
				b.U(5, 9).U(0, 1).U(0, 1);
			} },
		// Entity 0 with a model keeps its model index.
		{ "BspDecalEntityZeroWithModel", NetMessageType::SVC_BSPDECAL,
			[](Bits& b) { b.U(0, 3).U(5, 9).U(1, 1).U(0, 11).U(99, 13).U(1, 1); },
			"svc_BspDecal: tex 5, ent 0, mod 99 lowpriority 1" },
		// Entity and model both 0 carry nothing: the entity fields are dropped.
		{ "BspDecalEntityZeroNoModel", NetMessageType::SVC_BSPDECAL,
			[](Bits& b) { b.U(0, 3).U(5, 9).U(1, 1).U(0, 11).U(0, 13).U(1, 1); },
			"svc_BspDecal: tex 5, ent 0, mod 0 lowpriority 1", [](Bits& b) { b.U(0, 3).U(5, 9).U(0, 1).U(1, 1); } },
		{ "VoiceInitDerivedRate", NetMessageType::SVC_VOICEINIT, [](Bits& b) { b.Str("vaudio_celt").U(5, 8); },
			"svc_VoiceInit: codec \"vaudio_celt\", qualitty 5" },
		{ "VoiceInitWireRate", NetMessageType::SVC_VOICEINIT, [](Bits& b) { b.Str("other").U(255, 8).U(44100, 16); },
			"svc_VoiceInit: codec \"other\", qualitty 255" },
		{ "VoiceData", NetMessageType::SVC_VOICEDATA,
			[](Bits& b) { b.U(3, 8).U(0x55, 7).U(1, 1).U(13, 16).Pattern(13); }, "svc_VoiceData: client 3, bytes 2" },
		{ "SetView", NetMessageType::SVC_SETVIEW, [](Bits& b) { b.U(2047, 11); }, "svc_SetView: view entity 2047" },
		{ "FixAngle", NetMessageType::SVC_FIXANGLE, [](Bits& b) { b.U(1, 1).U(65535, 16).U(0, 16).U(16384, 16); },
			"svc_FixAngle: relative 359.995 0 90" },
		{ "FixAngleAbsolute", NetMessageType::SVC_FIXANGLE, [](Bits& b) { b.U(0, 1).U(1, 16).U(32768, 16).U(3, 16); },
			"svc_FixAngle: absolute 0.00549316 180 0.0164795" },
		{ "CrosshairAngle", NetMessageType::SVC_CROSSHAIRANGLE, [](Bits& b) { b.U(8192, 16).U(1, 16).U(65535, 16); },
			"svc_CrosshairAngle: (45.0 0.0 360.0)" },
		{ "UserMessageEmpty", NetMessageType::SVC_USERMESSAGE, [](Bits& b) { b.U(255, 8).U(0, 11); },
			"svc_UserMessage: type 255, bytes 0" },
		{ "UserMessage13Bits", NetMessageType::SVC_USERMESSAGE, [](Bits& b) { b.U(0, 8).U(13, 11).Pattern(13); },
			"svc_UserMessage: type 0, bytes 2" },
		{ "EntityMessageLongest", NetMessageType::SVC_ENTITYMESSAGE,
			[](Bits& b) { b.U(12, 11).U(34, 9).U(2047, 11).Pattern(2047); },
			"svc_EntityMessage: entity 12, class 34, bytes 256" },
		{ "GameEvent", NetMessageType::SVC_GAMEEVENT, [](Bits& b) { b.U(21, 11).Pattern(21); },
			"svc_GameEvent: bytes 3" },
		{ "GameEventList", NetMessageType::SVC_GAMEEVENTLIST,
			[](Bits& b) {
				b.U(2, 9).U(123, 20);
				b.U(4, 9).Str("round_start").U(3, 3).Str("timelimit").U(6, 3).Str("flag").U(0, 3);
				b.U(9, 9).Str("nothing").U(0, 3);
			},
			"svc_GameEventList: number 2, bytes 16" },
		{ "GameEventListEmpty", NetMessageType::SVC_GAMEEVENTLIST, [](Bits& b) { b.U(0, 9).U(0, 20); },
			"svc_GameEventList: number 0, bytes 0" },
	};

	class NetMessageRoundTrip : public ::testing::TestWithParam<RoundTripCase>
	{
	};
}

TEST_P(NetMessageRoundTrip, DecodesDescribesAndReencodes)
{
	const RoundTripCase& c = GetParam();
	const Bits input = WithType(c.m_Type, c.m_Body);

	BitIOReader reader = input.Reader();
	const NetMessageList messages = NetMessageCoder::Decode(reader);
	ASSERT_EQ(messages.size(), 1u);
	ASSERT_TRUE(messages[0]);
	EXPECT_EQ(reader.RemainingBits(), 0u) << "the body was not read to its end";

	const INetMessage& message = *messages[0];
	EXPECT_EQ(message.GetType(), c.m_Type);
	EXPECT_EQ(Describe(message), c.m_Description);

	const std::unique_ptr<INetMessage> fresh(static_cast<INetMessage*>(message.CreateNew()));
	const INetMessage& freshRef = *fresh;
	EXPECT_EQ(typeid(freshRef), typeid(message));

	BitIOWriter output;
	NetMessageCoder::Encode(output, messages);
	const Bits expected = c.m_Rewritten ? WithType(c.m_Type, c.m_Rewritten) : input;
	EXPECT_EQ(BitString(output), BitString(expected.Reader()));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, NetMessageRoundTrip, ::testing::ValuesIn(Cases),
	[](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.m_Name); });

// Message objects reused through a pool read exactly like new ones: every
// case is decoded once into a list, the objects go back to the pool, and the
// cases are decoded again (the pool hands back the last object of a kind
// first, so that an object filled by one case of its kind is read into by
// another); they describe and re-encode as when decoded on their own.
TEST(NetMessageRoundTrip, ReusedMessagesReadLikeNewOnes)
{
	Bits stream;
	for (const RoundTripCase& c : Cases)
		stream.Append(WithType(c.m_Type, c.m_Body));

	NetMessagePool pool;
	NetMessageList messages;
	BitIOReader first = stream.Reader();
	NetMessageCoder::Decode(first, messages, pool);
	ASSERT_EQ(messages.size(), std::size(Cases));
	std::vector<const INetMessage*> objects;
	for (const auto& m : messages)
		objects.push_back(m.get());

	BitIOReader second = stream.Reader();
	NetMessageCoder::Decode(second, messages, pool);
	ASSERT_EQ(messages.size(), std::size(Cases));
	size_t reused = 0;
	for (size_t k = 0; k < messages.size(); ++k)
	{
		const RoundTripCase& c = Cases[k];
		SCOPED_TRACE(c.m_Name);
		ASSERT_TRUE(messages[k]);
		reused += std::find(objects.begin(), objects.end(), messages[k].get()) != objects.end();
		EXPECT_EQ(Describe(*messages[k]), c.m_Description);
		BitIOWriter output;
		NetMessageCoder::Encode(output, { messages[k] });
		const Bits expected = c.m_Rewritten ? WithType(c.m_Type, c.m_Rewritten) : WithType(c.m_Type, c.m_Body);
		EXPECT_EQ(BitString(output), BitString(expected.Reader()));
	}
	EXPECT_EQ(reused, messages.size()) << "every message of the second decode is one of the first";

	// A message something else holds stays with its holder.
	std::shared_ptr<INetMessage> held = messages.front();
	BitIOReader third = stream.Reader();
	NetMessageCoder::Decode(third, messages, pool);
	for (const auto& m : messages)
		EXPECT_NE(m.get(), held.get());
	EXPECT_EQ(Describe(*held), Cases[0].m_Description);
}

namespace
{
	// A message stream decoded with a record and written back from it.
	std::string EncodedAsRecorded(const BitIOReader& stream, unsigned outputOffset)
	{
		NetMessagePool pool;
		NetMessageList messages;
		RecordedMessages record;
		BitIOReader reader = stream;
		NetMessageCoder::Decode(reader, messages, pool, &record);
		BitIOWriter output;
		output.WriteUBits(0, outputOffset);
		NetMessageCoder::EncodeRecorded(output, messages, stream, record);
		return BitString(output);
	}

	std::string Encoded(const BitIOReader& stream, unsigned outputOffset)
	{
		BitIOReader reader = stream;
		const NetMessageList messages = NetMessageCoder::Decode(reader);
		BitIOWriter output;
		output.WriteUBits(0, outputOffset);
		NetMessageCoder::Encode(output, messages);
		return BitString(output);
	}
}

// Written back from its recorded bits, a stream of every case (the kinds
// that are encoded again among those that are copied, NET_NOOPs between
// them, unread bits after the last) gives what encoding its messages gives,
// wherever the stream stands in its buffer and the output starts.
TEST(NetMessageRoundTrip, RecordedStreamWritesBackAsItsMessagesEncode)
{
	Bits stream;
	size_t k = 0;
	for (const RoundTripCase& c : Cases)
	{
		stream.Append(WithType(c.m_Type, c.m_Body));
		if (++k % 3 == 0)
			stream.U(0, 6);
	}
	stream.U(0x1F, 5);

	for (unsigned inputOffset : { 0u, 3u, 8u })
	{
		Bits shifted;
		shifted.U(0x55, inputOffset).Append(stream);
		const BitIOReader whole = shifted.Reader();
		const BitIOReader at = whole.SubReader(FromBits(inputOffset), whole.EndPosition());
		for (unsigned outputOffset : { 0u, 5u })
			EXPECT_EQ(EncodedAsRecorded(at, outputOffset), Encoded(at, outputOffset))
				<< "input at " << inputOffset << ", output at " << outputOffset;
	}

	// Each case on its own, so that a kind copied where it had to be encoded
	// again shows by name.
	for (const RoundTripCase& c : Cases)
	{
		const BitIOReader one = WithType(c.m_Type, c.m_Body).Reader();
		EXPECT_EQ(EncodedAsRecorded(one, 0), Encoded(one, 0)) << c.m_Name;
	}
}

// A list that is not the one decoded (a message more, one replaced, a
// NET_NOOP turned into a message) is encoded as it stands.
TEST(NetMessageRoundTrip, RecordedStreamOfAChangedListIsEncodedAsItStands)
{
	Bits stream;
	stream.Append(WithType(NetMessageType::NET_TICK, [](Bits& b) { b.U(7, 32).U(0, 16).U(0, 16); }));
	stream.U(0, 6);
	stream.Append(WithType(NetMessageType::SVC_SETVIEW, [](Bits& b) { b.U(9, 11); }));
	const BitIOReader input = stream.Reader();

	const std::function<void(NetMessageList&)> changes[] = {
		[](NetMessageList& m) { m.push_back(m[0]); },
		[](NetMessageList& m) { m.pop_back(); },
		[](NetMessageList& m) {
			BitIOReader other = WithType(NetMessageType::SVC_SETVIEW, [](Bits& b) { b.U(4, 11); }).Reader();
			m[2] = NetMessageCoder::Decode(other)[0];
		},
		[](NetMessageList& m) { m[1] = m[2]; },
	};
	for (size_t i = 0; i < std::size(changes); ++i)
	{
		NetMessagePool pool;
		NetMessageList messages;
		RecordedMessages record;
		BitIOReader reader = input;
		NetMessageCoder::Decode(reader, messages, pool, &record);
		changes[i](messages);
		BitIOWriter recorded, encoded;
		NetMessageCoder::EncodeRecorded(recorded, messages, input, record);
		NetMessageCoder::Encode(encoded, messages);
		EXPECT_EQ(BitString(recorded), BitString(encoded)) << "change " << i;
	}
}

// Every kind whose class says it writes back the bits it read does so for
// any body: random bodies of each (payloads of random bits and lengths, the
// whole range of every field), and every 16-bit frame time of net_Tick.
TEST(NetMessageRoundTrip, KindsThatWriteBackAsReadGiveAnyBodyBack)
{
	std::mt19937_64 rng(2612);
	const auto random = [&](unsigned bits) { return bits == 64 ? rng() : rng() & ((uint64_t(1) << bits) - 1); };
	const auto payload = [&](Bits& b, unsigned lengthBits, uint64_t maxLength) {
		const uint64_t length = rng() % (maxLength + 1);
		b.U(length, lengthBits);
		for (uint64_t done = 0; done < length; done += 64)
			b.U(rng(), static_cast<unsigned>(std::min<uint64_t>(64, length - done)));
	};
	const std::map<NetMessageType, std::function<void(Bits&)>> bodies = {
		{ NetMessageType::NET_TICK, [&](Bits& b) { b.U(random(32), 32).U(random(16), 16).U(random(16), 16); } },
		{ NetMessageType::SVC_SOUND,
			[&](Bits& b) {
				const bool reliable = rng() % 2;
				b.U(reliable, 1);
				if (!reliable)
					b.U(random(8), 8);
				payload(b, reliable ? 8 : 16, reliable ? 255 : 3000);
			} },
		{ NetMessageType::SVC_PACKETENTITIES,
			[&](Bits& b) {
				const bool delta = rng() % 2;
				b.U(random(11), 11).U(delta, 1);
				if (delta)
					b.U(random(32), 32);
				b.U(random(1), 1).U(random(11), 11);
				const uint64_t length = rng() % 3000;
				b.U(length, 20).U(random(1), 1);
				for (uint64_t done = 0; done < length; done += 64)
					b.U(rng(), static_cast<unsigned>(std::min<uint64_t>(64, length - done)));
			} },
		{ NetMessageType::SVC_ENTITYMESSAGE,
			[&](Bits& b) {
				b.U(random(11), 11).U(random(9), 9);
				payload(b, 11, 2047);
			} },
		{ NetMessageType::SVC_GAMEEVENT, [&](Bits& b) { payload(b, 11, 2047); } },
		{ NetMessageType::SVC_USERMESSAGE,
			[&](Bits& b) {
				b.U(random(8), 8);
				payload(b, 11, 2047);
			} },
	};

	const auto expectBack = [](const Bits& input, const std::string& what) {
		BitIOReader reader = input.Reader();
		const NetMessageList messages = NetMessageCoder::Decode(reader);
		ASSERT_EQ(messages.size(), 1u) << what;
		BitIOWriter output;
		NetMessageCoder::Encode(output, messages);
		ASSERT_EQ(BitString(output), BitString(input.Reader())) << what;
	};

	for (unsigned type = 0; type < 64; ++type)
	{
		const NetMessageType kind = static_cast<NetMessageType>(type);
		if (!NetMessageFactory::WritesBackAsRead(kind))
			continue;
		const auto body = bodies.find(kind);
		ASSERT_NE(body, bodies.end()) << "no random bodies for kind " << type;
		for (int round = 0; round < 200; ++round)
			expectBack(WithType(kind, body->second), "kind " + std::to_string(type) + " round " + std::to_string(round));
	}

	for (unsigned frameTime = 0; frameTime < 65536; ++frameTime)
		expectBack(WithType(NetMessageType::NET_TICK, [&](Bits& b) { b.U(1, 32).U(frameTime, 16).U(65535 - frameTime, 16); }),
			"frame time " + std::to_string(frameTime));
}
