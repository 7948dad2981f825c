/*
 * Writes game event declarations and events bit by bit, decodes them and checks what listeners
 * receive or which failure is raised. DeclarationList and Event append whole messages to a Bits
 * buffer, and the fixture's Apply decodes that buffer and applies the messages to a world in
 * order, so a list has to be written before the events that use it. RecordingListener turns the
 * results into lines of text. The last test skips the world and reads one list message directly to
 * check its trace.
 */
#include "../net/NetTestSupport.h"
#include "bitio/MalformedDemo.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "bitio/ParseException.h"
#include "net/NetMessageCoder.h"
#include "world/NetGameEventListMessage.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace demomend;

using namespace nettest;

namespace
{
	using Log = std::vector<std::string>;

	// A declaration list: "all" with a key of every type, "twice" with a
	// repeated key name, and "empty" with no keys.
	void DeclarationList(Bits& b, unsigned lastKeyType = 5)
	{
		// The declarations below take 340 bits, not the 999 stated here, and the events after them
		// still decode: the list is read by its count of 3.
		b.U(30, 6).U(3, 9).U(999, 20);
		b.U(100, 9).Str("all");
		// A key is a 3-bit type followed by its name, and type 0 closes the list of keys.
		b.U(1, 3).Str("s").U(2, 3).Str("f").U(3, 3).Str("l").U(4, 3).Str("h");
		// The last key's type can be replaced, which lets a test declare a type that no event
		// value can have.
		b.U(6, 3).Str("flag").U(lastKeyType, 3).Str("b").U(0, 3);
		b.U(101, 9).Str("twice").U(5, 3).Str("k").U(5, 3).Str("k").U(0, 3);
		b.U(102, 9).Str("empty").U(0, 3);
	}

	// A game event message whose payload the function writes.
	template<typename Payload>
	void Event(Bits& b, Payload payload)
	{
		// The payload goes into its own buffer first because its size in bits is written ahead of
		// it. That size field has 11 bits, so a payload can hold at most 2047 bits.
		Bits data;
		payload(data);
		b.U(25, 6).U(data.Size(), 11).Append(data);
	}

	class GameEventTest : public ::testing::Test
	{
	protected:
		GameEventTest() { m_World->m_Events.AddListener(&m_Listener); }
		~GameEventTest() override { m_World->m_Events.RemoveListener(&m_Listener); }

		void Apply(const Bits& bits)
		{
			BitIOReader reader = bits.Reader();
			for (const auto& message : NetMessageCoder::Decode(reader))
				message->ApplyWorldState(*m_World);
		}

		std::shared_ptr<WorldState> m_World = WorldState::Create();
		RecordingListener m_Listener;
	};
}

TEST_F(GameEventTest, ValuesOfEveryTypeIncludingTheUnalignedBool)
{
	Bits bits;
	DeclarationList(bits);
	// The byte after the bool starts unaligned.
	Event(bits, [](Bits& b) { b.U(0, 9).Str("hi").F(-2.5f).U(0x80000000u, 32).U(0xFFFF, 16).U(1, 1).U(0xFF, 8); });
	// The key "k" appears twice, so 7 is overwritten by 8. The 16 bits left over stay inside the
	// stated payload size, and the next event is still found at its right place.
	Event(bits, [](Bits& b) { b.U(1, 9).U(7, 8).U(8, 8).U(0xABCD, 16); }); // bits after the last key
	Event(bits, [](Bits& b) { b.U(2, 9); });
	Apply(bits);

	ASSERT_EQ(m_World->m_GameEventDeclarations.size(), 3u);
	// The ids 100 to 102 are stored, but the events above pick their declaration by position: 0, 1
	// and 2.
	EXPECT_EQ(m_World->m_GameEventDeclarations[0].m_ID, 100);
	EXPECT_EQ(m_World->m_GameEventDeclarations[0].m_Keys.size(), 6u);
	// The log lists values by key name, not in declared order. It also shows the signs: 0xFFFF in
	// 16 bits is -1 and 0x80000000 is -2147483648, but the 8-bit 0xFF stays 255.
	EXPECT_EQ(m_Listener.m_Log, (Log{
									"GameEventListChanging 3",
									"GameEventListChanged",
									"GameEvent all b=255 f=-2.5 flag=1 h=-1 l=-2147483648 s=hi",
									"GameEvent twice k=8",
									"GameEvent empty",
								}));
}

TEST_F(GameEventTest, ValueAlternativesMatchTheKeyTypes)
{
	// Keeps the event itself, since the recording listener offers just text and the test needs the
	// typed values.
	struct Keep : IWorldEventListener
	{
		std::shared_ptr<GameEvent> m_Event;
		void OnGameEvent(const World&, const std::shared_ptr<GameEvent>& event) override { m_Event = event; }
	} keep;
	m_World->m_Events.AddListener(&keep);
	Bits bits;
	DeclarationList(bits);
	Event(bits, [](Bits& b) { b.U(0, 9).Str("hi").F(1.0f).U(5, 32).U(6, 16).U(0, 1).U(7, 8); });
	Apply(bits);
	ASSERT_TRUE(keep.m_Event);
	const GameEvent& event = *keep.m_Event;
	ASSERT_TRUE(event.Find("s") && event.Find("f") && event.Find("l") && event.Find("h") && event.Find("flag") &&
		event.Find("b"));
	EXPECT_EQ(std::get<std::string>(*event.Find("s")), "hi");
	EXPECT_EQ(std::get<float>(*event.Find("f")), 1.0f);
	// The 32-bit, 16-bit and 8-bit keys share the int32_t alternative; a bool has its own.
	EXPECT_EQ(std::get<int32_t>(*event.Find("l")), 5);
	EXPECT_EQ(std::get<int32_t>(*event.Find("h")), 6);
	EXPECT_EQ(std::get<bool>(*event.Find("flag")), false);
	EXPECT_EQ(std::get<int32_t>(*event.Find("b")), 7);
	EXPECT_EQ(event.Find("missing"), nullptr);
	// The event points into the world's list instead of holding a copy, so a kept event depends on
	// that list staying in place.
	EXPECT_EQ(keep.m_Event->m_Declaration, &m_World->m_GameEventDeclarations[0]);
	// The listener is a local, so it is detached before it goes out of scope.
	m_World->m_Events.RemoveListener(&keep);
}

TEST_F(GameEventTest, EventBeforeDeclarationsIsDiscardedWithAWarning)
{
	ConsoleCapture console;
	Bits bits;
	Event(bits, [](Bits& b) { b.U(0, 9); });
	Apply(bits);
	EXPECT_EQ(console.All(), "Discarding game event, game event declarations not loaded yet\n");
	EXPECT_TRUE(m_Listener.m_Log.empty());
}

TEST_F(GameEventTest, MalformedEvents)
{
	{
		Bits bits;
		DeclarationList(bits);
		// With three declarations the valid positions are 0 to 2, so 3 is the first one refused.
		Event(bits, [](Bits& b) { b.U(3, 9); });
		try
		{
			Apply(bits);
			FAIL() << "no exception";
		}
		catch (const ParseException& e)
		{
			EXPECT_STREQ(e.what(), "game event id 3 has no declaration (3 declared)");
		}
	}
	{
		// Type 7 is accepted in a declaration and fails when an event uses it.
		Bits bits;
		DeclarationList(bits, 7);
		Event(bits, [](Bits& b) { b.U(0, 9).Str("hi").F(1.0f).U(5, 32).U(6, 16).U(0, 1).U(7, 8); });
		try
		{
			Apply(bits);
			FAIL() << "no exception";
		}
		catch (const MalformedDemo& e)
		{
			EXPECT_STREQ(e.what(), "Unknown GameEventDataType");
		}
	}
	{
		// A payload shorter than its keys.
		Bits bits;
		DeclarationList(bits);
		// The payload has 9 + 16 + 3 = 28 bits. After the id and the string "h", 3 bits remain
		// where the float needs 32.
		Event(bits, [](Bits& b) { b.U(0, 9).Str("h").U(0, 3); });
		EXPECT_THROW(Apply(bits), MalformedDemo);
	}
}

TEST(NetGameEventListMessage, TracesItsFieldsAndRefusesTypeSevenWhenTracing)
{
	ConsoleCapture console;
	PrintFlagsGuard flags({ .vars = true });
	{
		Bits bits;
		// Starts at the event count, without the 6-bit message type that DeclarationList writes,
		// because ReadElement is called directly.
		bits.U(1, 9).U(40, 20).U(5, 9).Str("e").U(6, 3).Str("k").U(0, 3);
		BitIOReader reader = bits.Reader();
		NetGameEventListMessage message;
		message.ReadElement(reader);
		// The leading number is the position after the field was read: 9, then 9 + 20 = 29, then
		// 29 + 9 = 38. The name "e" takes 16 bits with its terminator, which gives 54.
		EXPECT_EQ(console.Lines(), (Log{ "9 Read eventsCount (9): 1", "29 Read m_BitCount (20): 40",
									   "38 Read m_ID (9): 5", "54 Read m_Name (2 chars): e",
									   "57 Read GameEventDataType (3): GameEventDataType::Bool",
									   "73 Read name (2 chars): k",
									   "76 Read GameEventDataType (3): GameEventDataType::Local" }));
	}
	{
		Bits bits;
		// Tracing is still on in this block, and it has to name the type. So 7 already fails while
		// the declaration is read, with a different message from the one an event gives.
		bits.U(1, 9).U(40, 20).U(5, 9).Str("e").U(7, 3).Str("k").U(0, 3);
		BitIOReader reader = bits.Reader();
		NetGameEventListMessage message;
		try
		{
			message.ReadElement(reader);
			FAIL() << "no exception";
		}
		catch (const MalformedDemo& e)
		{
			EXPECT_STREQ(e.what(), "type was not a valid GameEventDataType");
		}
	}
}
