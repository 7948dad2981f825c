/*
 * Covers the framing around message bodies: a 6-bit type, then the body, repeated until fewer than
 * 6 bits remain. Type names and the factory are checked over the type values first, then whole
 * streams go through Decode and Encode. Malformed streams must fail with exact error texts, and
 * the console trace is compared line by line under different print flags. Bit positions in the
 * expected traces follow from the field widths, so changing a field's width shifts every number
 * after it.
 */
#include "NetTestSupport.h"
#include "bitio/MalformedDemo.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "bitio/NotImplementedException.h"
#include "net/NetMessageCoder.h"
#include "net/NetMessageFactory.h"
#include "net/NetTickMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <typeinfo>

using namespace demomend;

using namespace nettest;

namespace
{
	// Types run from 0 to 31 with gaps at 16 and 22; the remaining 6-bit values have no name.
	bool IsEnumerator(unsigned value)
	{
		return value <= 31 && value != 16 && value != 22;
	}

	NetMessageList DecodeAll(const Bits& bits)
	{
		BitIOReader reader = bits.Reader();
		return NetMessageCoder::Decode(reader);
	}

	std::string EncodeAll(const NetMessageList& messages)
	{
		BitIOWriter writer;
		NetMessageCoder::Encode(writer, messages);
		return BitString(writer);
	}

	// 32 + 16 + 16 = 64 bits, so a tick with its type takes 70. Many expected positions in this
	// file rest on that sum.
	void TickBody(Bits& b) { b.U(1234, 32).U(0, 16).U(65535, 16); }
}

TEST(NetMessageType, NamesAndInvalidValues)
{
	EXPECT_STREQ(ToString(NetMessageType::NET_NOOP), "NetMessageType::NET_NOOP");
	EXPECT_STREQ(ToString(NetMessageType::SVC_GETCVARVALUE), "NetMessageType::SVC_GETCVARVALUE");
	std::ostringstream os;
	os << NetMessageType::SVC_BSPDECAL;
	EXPECT_EQ(os.str(), "NetMessageType::SVC_BSPDECAL");
	// Two gaps inside the range, the first value past it, and the largest that 6 bits can hold.
	for (unsigned value : { 16u, 22u, 32u, 63u })
	{
		try
		{
			ToString(static_cast<NetMessageType>(value));
			FAIL() << value;
		}
		catch (const MalformedDemo& e)
		{
			EXPECT_STREQ(e.what(), "msg was not a valid NetMessageType");
		}
	}
}

// Every 6-bit value: a message whose type is the value, or the documented
// refusal. Classes that other parts of the system provide may still be
// missing; the values without a class never have one.
TEST(NetMessageFactory, EveryWireValue)
{
	for (unsigned value = 0; value < 64; ++value)
	{
		SCOPED_TRACE(value);
		const auto type = static_cast<NetMessageType>(value);
		if (!IsEnumerator(value))
		{
			EXPECT_THROW(NetMessageFactory::CreateNetMessage(type), MalformedDemo);
			continue;
		}
		// These four have names but must not produce a message: creation has to throw
		// NotImplementedException, and reaching the check below for one of them is a failure.
		const bool neverDecoded = value == 0 || value == 1 || value == 9 || value == 29;
		try
		{
			const std::shared_ptr<INetMessage> message = NetMessageFactory::CreateNetMessage(type);
			ASSERT_TRUE(message);
			EXPECT_FALSE(neverDecoded);
			EXPECT_EQ(message->GetType(), type);
			// The caller owns what CreateNew returns, so it goes straight into a unique_ptr.
			const std::unique_ptr<IStreamElement> fresh(message->CreateNew());
			// typeid gives the dynamic type only for an object of a polymorphic class; applied to
			// the pointers it would compare the pointer types.
			const IStreamElement& freshRef = *fresh;
			const INetMessage& messageRef = *message;
			EXPECT_EQ(typeid(freshRef), typeid(messageRef));
		}
		catch (const NotImplementedException& e)
		{
			// The exception is accepted for any named type, but its text must name the type that
			// was asked for.
			EXPECT_EQ(std::string(e.what()), std::string("not implemented: ") + ToString(type));
		}
	}
}

TEST(NetMessageCoder, ShortAndLeftoverBitsAreNotRead)
{
	// Zero to five bits can't hold a type, so decoding must stop there without an error.
	for (unsigned leftover = 0; leftover < 6; ++leftover)
	{
		SCOPED_TRACE(leftover);
		Bits only;
		only.U(0x1F, leftover);
		EXPECT_TRUE(DecodeAll(only).empty());

		Bits afterMessage;
		afterMessage.U(3, 6);
		TickBody(afterMessage);
		afterMessage.U(0x1F, leftover);
		BitIOReader reader = afterMessage.Reader();
		const NetMessageList messages = NetMessageCoder::Decode(reader);
		ASSERT_EQ(messages.size(), 1u);
		// The leftover bits stay unread in the caller's reader, which is how the caller can still
		// get at them.
		EXPECT_EQ(reader.RemainingBits(), leftover);
		// Leftover bits are not part of the list, so the output is 70 bits whatever their number.
		EXPECT_EQ(EncodeAll(messages).size(), 6u + 64u);
	}
	EXPECT_EQ(EncodeAll({}), "");
}

TEST(NetMessageCoder, NoopRunsAreEmptyEntries)
{
	Bits bits;
	bits.U(0, 6).U(0, 6).U(3, 6);
	TickBody(bits);
	bits.U(0, 6);
	const NetMessageList messages = DecodeAll(bits);
	// Each NET_NOOP keeps its own null entry, even two in a row. Without them the re-encoded
	// stream would lose 6 bits for each and differ from the input.
	ASSERT_EQ(messages.size(), 4u);
	EXPECT_FALSE(messages[0]);
	EXPECT_FALSE(messages[1]);
	ASSERT_TRUE(messages[2]);
	EXPECT_EQ(messages[2]->GetType(), NetMessageType::NET_TICK);
	EXPECT_FALSE(messages[3]);
	EXPECT_EQ(EncodeAll(messages), BitString(bits.Reader()));
}

TEST(NetMessageCoder, MalformedStreams)
{
	struct Case
	{
		const char* m_Name;
		std::function<void(Bits&)> m_Stream;
		std::string m_Message; // exact, or a suffix when m_Suffix
		// Set where the error starts with text that the case does not pin down; only the end is
		// compared then.
		bool m_Suffix = false;
	};
	// The cut-off cases fall short by known amounts: the tick has 20 bits where its first field
	// needs 32, the user message announces 100 payload bits and has 99, and the sound message
	// announces 255 and has 200.
	const Case cases[] = {
		{ "disconnect", [](Bits& b) { b.U(1, 6); }, "not implemented: NetMessageType::NET_DISCONNECT" },
		{ "sendtable", [](Bits& b) { b.U(9, 6).U(0, 32); }, "not implemented: NetMessageType::SVC_SENDTABLE" },
		{ "menu", [](Bits& b) { b.U(29, 6); }, "not implemented: NetMessageType::SVC_MENU" },
		{ "no enumerator 16", [](Bits& b) { b.U(16, 6); }, "msg was not a valid NetMessageType" },
		{ "no enumerator 22", [](Bits& b) { b.U(22, 6); }, "msg was not a valid NetMessageType" },
		{ "no enumerator 63", [](Bits& b) { b.U(63, 6); }, "msg was not a valid NetMessageType" },
		{ "body past the end", [](Bits& b) { b.U(3, 6).U(5, 20); },
			"void __cdecl BitIOReader::Read<unsigned int,void>(unsigned int &,unsigned char): Attempted to read beyond "
			"the end" },
		{ "unterminated string", [](Bits& b) { b.U(4, 6).Str("say hi", false); }, "Attempted to read beyond the end",
			true },
		{ "payload beyond the block", [](Bits& b) { b.U(23, 6).U(1, 8).U(100, 11).Pattern(99); },
			"endPos must be in the range [startPos, EndPosition()]" },
		{ "sound payload beyond the block", [](Bits& b) { b.U(17, 6).U(1, 1).U(255, 8).Pattern(200); },
			"endPos must be in the range [startPos, EndPosition()]" },
	};
	// Every stream runs with and without tracing, because turning the trace on must not change
	// which error comes out.
	for (bool vars : { false, true })
	{
		ConsoleCapture console;
		PrintFlagsGuard flags({ .net = vars, .vars = vars, .raw = vars });
		for (const Case& c : cases)
		{
			SCOPED_TRACE(std::string(c.m_Name) + (vars ? " with -P vars" : ""));
			Bits bits;
			c.m_Stream(bits);
			try
			{
				DecodeAll(bits);
				ADD_FAILURE() << "no exception";
			}
			catch (const std::exception& e)
			{
				const std::string what = e.what();
				if (c.m_Suffix)
					EXPECT_TRUE(what.ends_with(c.m_Message)) << what;
				else
					EXPECT_EQ(what, c.m_Message);
			}
		}
	}
}

TEST(NetMessageCoder, NetLinesAloneAndWithFieldTraces)
{
	Bits bits;
	bits.U(3, 6);
	TickBody(bits);
	bits.U(0, 6);

	{
		ConsoleCapture console;
		PrintFlagsGuard flags({ .net = true });
		const NetMessageList messages = DecodeAll(bits);
		// Positions are taken after the message: 6 + 64 = 70, then 76 for the NET_NOOP, which is
		// its type alone.
		EXPECT_EQ(console.Lines(), (std::vector<std::string>{ "NetMessageCoder::Decode", "70 net_Tick: tick 1234",
									   "76 NET_NOOP" }));
		// Lines gives the text without colour codes, while All keeps them, so the escape sequences
		// are pinned here.
		EXPECT_EQ(console.All(),
			"\x1b[96m\x1b[1mNetMessageCoder::Decode\x1b[0m\n"
			"\x1b[0m\x1b[95m70 \x1b[93mnet_Tick: tick 1234\x1b[0m\n"
			"\x1b[0m\x1b[95m76 \x1b[93mNET_NOOP\x1b[0m\n");

		console.Clear();
		EncodeAll(messages);
		// Encoding prints the same positions but different escapes: no reset at the start of a
		// line, and NET_NOOP in bold.
		EXPECT_EQ(console.All(),
			"\x1b[96m\x1b[1mNetMessageCoder::Encode\x1b[0m\n"
			"\x1b[95m70 \x1b[93mnet_Tick: tick 1234\x1b[0m\n"
			"\x1b[95m76 \x1b[93m\x1b[1mNET_NOOP\x1b[0m\n");
	}
	{
		ConsoleCapture console;
		PrintFlagsGuard flags({ .net = true, .vars = true });
		DecodeAll(bits);
		// A field's line shows the position after it was read: the tick ends at 6 + 32 = 38, the
		// two frame times at 54 and 70.
		EXPECT_EQ(console.Lines(), (std::vector<std::string>{
									   "NetMessageCoder::Decode",
									   "6 Read NetMessageCoder::NetMessageType (6): NetMessageType::NET_TICK",
									   "6 Beginning read of NetMessage NetMessageType::NET_TICK...",
									   "38 Read m_Tick (32): 1234",
									   "54 Read m_HostFrameTime (16): 0",
									   "70 Read m_HostFrameTimeStdDev (16): 65535",
									   "70 net_Tick: tick 1234",
									   "76 Read NetMessageCoder::NetMessageType (6): NetMessageType::NET_NOOP",
									   "76 NET_NOOP",
								   }));
	}
	{
		ConsoleCapture console;
		PrintFlagsGuard flags({ .net = true, .raw = true });
		DecodeAll(bits);
		// With raw but without vars, the line announcing the body appears but the field lines
		// don't.
		EXPECT_EQ(console.Lines(), (std::vector<std::string>{ "NetMessageCoder::Decode",
									   "6 Beginning read of NetMessage NetMessageType::NET_TICK...",
									   "70 net_Tick: tick 1234", "76 NET_NOOP" }));
	}
}

TEST(NetMessageCoder, DescriptionsLeaveTheStreamFormatAlone)
{
	// A bool field trace switches cc::Out to alphabetic bools; descriptions
	// print their flags as digits regardless.
	Bits bits;
	// The decal ends at 6 + 3 + 9 + 1 + 1 = 20, the crosshair message at 20 + 6 + 48 = 74 and the
	// angle message at 74 + 6 + 1 + 48 = 129, which are the positions expected below.
	bits.U(21, 6).U(0, 3).U(5, 9).U(0, 1).U(1, 1); // svc_BspDecal, low priority
	bits.U(20, 6).U(8192, 16).U(0, 16).U(0, 16);  // svc_CrosshairAngle
	bits.U(19, 6).U(0, 1).U(1, 16).U(0, 16).U(0, 16);
	ConsoleCapture console;
	PrintFlagsGuard flags({ .net = true, .vars = true });
	DecodeAll(bits);
	const std::vector<std::string> lines = console.Lines();
	// Stops the test before back() is called on a list that might be empty.
	ASSERT_GE(lines.size(), 3u);
	EXPECT_NE(std::find(lines.begin(), lines.end(), "20 svc_BspDecal: tex 5, ent 0, mod 0 lowpriority 1"), lines.end());
	EXPECT_EQ(lines.back(), "129 svc_FixAngle: absolute 0.00549316 0 0");
}
