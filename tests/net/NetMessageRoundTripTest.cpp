// Every message kind of the connection, sound, voice, view, user, entity and
// game event families: hand-assembled input is decoded, described and
// re-encoded, and the output bits are compared with the input (or with the
// documented re-encoding where it differs).

#include "NetTestSupport.h"

#include "net/NetMessageCoder.h"
#include "net/NetMessagePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
