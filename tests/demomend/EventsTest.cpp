/*
 * Subscribes to the typed events of a demo and compares what the callbacks receive with the
 * contents of the sample demos. Each test registers its handlers first and then calls Run(), which
 * invokes them in demo order while it decodes; the handlers turn what they get into strings, and
 * the checks follow once the run is over. Values are looked up by name, and a wrong name or type
 * is expected to raise a KeyError with a precise message. The player list can be asked both during
 * a run and after it.
 */
#include "demomend/Demo.h"
#include "support/ConsoleCapture.h"

#include "SampleDemos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace demomend;

namespace
{
	Demo Match()
	{
		static const std::vector<std::byte> bytes = demobuilder::MatchDemo();
		return Demo::FromBytes(bytes);
	}

	// Catches KeyError alone, so any other exception still fails the test. A call that does not
	// throw gives "no error", which then shows up as a mismatch in the comparison.
	template<typename F>
	std::string ErrorOf(F&& f)
	{
		try
		{
			f();
		}
		catch (const KeyError& e)
		{
			return e.what();
		}
		return "no error";
	}
}

TEST(Events, GameEventsByNameWithTypedKeys)
{
	ConsoleCapture console;
	Demo demo = Match();
	std::vector<std::string> deaths;
	int all = 0;
	std::vector<std::string> errors;
	demo.Events().OnGameEvent("player_death", [&](const GameEventView& e) {
		deaths.push_back(std::to_string(e.Tick()) + " " + std::to_string(e.Int("userid")) + " " +
			std::to_string(e.Int("attacker")) + " " + e.Text("weapon") + (e.Bool("headshot") ? " hs" : ""));
		// Collected on the first death only; otherwise the three deaths would give twelve messages
		// in place of four.
		if (errors.empty())
		{
			errors.push_back(ErrorOf([&] { e.Int("victim"); }));
			errors.push_back(ErrorOf([&] { e.Int("weapon"); }));
			errors.push_back(ErrorOf([&] { e.Text("userid"); }));
			// Types are not converted, even where a value would fit: a bool is refused as a float
			// just as a string is refused as an integer.
			errors.push_back(ErrorOf([&] { e.Float("headshot"); }));
		}
	});
	demo.Events().OnGameEvent("", [&](const GameEventView&) { ++all; });
	demo.Events().OnGameEvent("round_end", [&](const GameEventView&) { ADD_FAILURE() << "no round ends"; });
	demo.Run();

	// Each entry is tick, userid, attacker and weapon. " hs" would follow for a headshot, and none
	// of the three is one. Attacker 0 in the last entry is passed on as it is.
	EXPECT_EQ(deaths, (std::vector<std::string>{ "1001 3 2 knife", "1002 2 4 rifle", "1002 4 0 world" }));
	EXPECT_EQ(all, 3);
	EXPECT_EQ(errors, (std::vector<std::string>{ "game event \"player_death\" has no key \"victim\"",
						  "key \"weapon\" of game event \"player_death\" is a string, not an integer",
						  "key \"userid\" of game event \"player_death\" is an integer, not a string",
						  "key \"headshot\" of game event \"player_death\" is a bool, not a float" }));
}

TEST(Events, EntitiesByClassWithPropertiesByName)
{
	ConsoleCapture console;
	Demo demo = Match();
	std::vector<std::string> seen;
	std::string error;
	// The origin is asked for by its bare property name and the health with its table in front, so
	// both forms of lookup are covered. The casts to int cut off fractions to keep the expected
	// text short.
	auto where = [&](const char* what, const EntityView& e) {
		const auto origin = e.Vector("m_vecOrigin");
		seen.push_back(std::string(what) + " " + std::to_string(e.Tick()) + " #" + std::to_string(e.Index()) + " " +
			std::to_string(int(origin[0])) + "," + std::to_string(int(origin[1])) + " hp " +
			std::to_string(e.Int("DT_Player.m_iHealth")));
	};
	demo.Events().OnEntityEntered("CPlayer", [&](const EntityView& e) { where("enter", e); });
	demo.Events().OnEntityUpdated("CPlayer", [&](const EntityView& e) {
		where("update", e);
		if (error.empty())
			error = ErrorOf([&] { e.Float("m_iHealth"); }) + "; " + ErrorOf([&] { e.Int("m_nothing"); });
	});
	demo.Events().OnEntityEntered("CBaseEntity", [&](const EntityView&) { ADD_FAILURE() << "no such entity"; });
	demo.Run();

	// An entity is entered before it is updated, and both properties can be read at each call. For
	// #1 the health goes from 100 at tick 1001 to 40 at tick 1002, while the origin reads 12,24
	// both times.
	EXPECT_EQ(seen, (std::vector<std::string>{ "enter 1000 #1 10,20 hp 100", "enter 1000 #2 -50,5 hp 100",
						"enter 1000 #6 0,0 hp 100", "update 1001 #1 12,24 hp 100", "update 1002 #1 12,24 hp 40",
						"update 1002 #6 1,-1 hp 100" }));
	EXPECT_EQ(error,
		"property \"m_iHealth\" of entity class \"CPlayer\" is of type SendPropType::Int, not a float; "
		"entity class \"CPlayer\" has no property \"m_nothing\"");
}

TEST(Events, ChatUserMessagesTicksAndStringTableEntries)
{
	ConsoleCapture console;
	Demo demo = Match();
	std::vector<std::string> chat, messages, entries;
	std::vector<int32_t> ticks;
	// Kind and sender are optional and shown as "-" when absent. The second expected line is such
	// a case: client 0, with a text but no sender.
	demo.Events().OnChat([&](const ChatLine& line) {
		chat.push_back(std::to_string(line.m_Tick) + "|" + std::to_string(line.m_Client) + "|" +
			line.m_Kind.value_or("-") + "|" + line.m_Sender.value_or("-") + "|" + line.m_Text);
	});
	demo.Events().OnUserMessage([&](const UserMessage& m) {
		messages.push_back(std::to_string(unsigned(m.m_Type)) + ":" + std::to_string(m.m_Bits) + ":" +
			std::to_string(m.m_Data.size()));
	});
	demo.Events().OnStringTableEntry("userinfo", [&](const StringTableEntryEvent& e) {
		entries.push_back(std::string(e.m_Table) + "[" + std::to_string(e.m_Index) + "] " + std::string(e.m_String) +
			" " + std::to_string(e.m_UserData.size()));
	});
	demo.Events().OnTick([&](int32_t tick) { ticks.push_back(tick); });
	demo.Run();

	EXPECT_EQ(chat, (std::vector<std::string>{ "1001|1|Msg_Public|Alice|gl hf", "1002|0|-|-|Round over: Alice wins" }));
	ASSERT_EQ(messages.size(), 3u);
	// Type, size in bits, size in bytes: 24 bits fill exactly 3 bytes.
	EXPECT_EQ(messages[1], "12:24:3");
	// Each tick is reported once, however much happens in it; tick 1002, for one, has two deaths.
	EXPECT_EQ(ticks, (std::vector<int32_t>{ 1000, 1001, 1002, 1003 }));
	// Three when the table is created, three of the update at tick 1003.
	ASSERT_EQ(entries.size(), 6u);
	// The first 20 characters reach up to the space after the string, which leaves the user data
	// size out of the comparison.
	EXPECT_EQ(entries[3].substr(0, 20), "userinfo[1] player2 ");
	EXPECT_EQ(entries[0].substr(0, 20), "userinfo[0] player1 ");
}

// Temp entities are decoded for their own only when someone subscribed.
TEST(Events, TempEntitiesByClass)
{
	ConsoleCapture console;
	Demo demo = Demo::FromBytes(demobuilder::EveryKindDemo());
	std::vector<std::string> seen;
	demo.Events().OnTempEntity("CTEEffect", [&](const EntityView& e) {
		seen.push_back(std::to_string(e.Int("m_nType")) + " " + std::to_string(e.Vector("m_vecPos")[2]));
	});
	demo.Run();
	// One per record: the second starts as a copy of the first; the third
	// is of another class.
	EXPECT_EQ(seen, (std::vector<std::string>{ "1 -3.500000", "3 -3.500000" }));
}

TEST(Events, PlayersJoinChangeAndLeave)
{
	ConsoleCapture console;
	Demo demo = Match();
	std::vector<std::string> seen;
	auto note = [&](const char* what) {
		// The label is captured by value because the outer call has returned by the time the
		// handler runs; a reference to its parameter would dangle. The list lives in the test and
		// can be held by reference.
		return [&seen, what](const PlayerInfo& p) {
			seen.push_back(std::string(what) + " " + std::to_string(p.UserID()) + " " + std::string(p.Name()) + " #" +
				std::to_string(p.EntityIndex()));
		};
	};
	demo.Events().OnPlayerJoined(note("joined"));
	demo.Events().OnPlayerChanged(note("changed"));
	demo.Events().OnPlayerLeft(note("left"));
	std::vector<std::string> killers;
	demo.Events().OnGameEvent("player_death", [&](const GameEventView& e) {
		// Looked up during the run, because the list changes with it: Botty is the second killer
		// but has left by the end. Attacker 0 matches no player, so the lookup gives null and "-"
		// is noted.
		const auto* attacker = demo.Players().FindByUserID(uint32_t(e.Int("attacker")));
		killers.push_back(attacker ? std::string(attacker->Name()) : "-");
	});
	demo.Run();

	// A new name under the same user ID counts as a change, not as one player leaving and another
	// joining: Bob becomes Robert and stays 3 at #2.
	EXPECT_EQ(seen, (std::vector<std::string>{ "joined 2 Alice #1", "joined 3 Bob #2", "joined 4 Botty #6",
						"changed 3 Robert #2", "joined 5 Dana #4", "left 4 Botty #6" }));
	EXPECT_EQ(killers, (std::vector<std::string>{ "Alice", "Botty", "-" }));
	EXPECT_EQ(demo.Players().FindByEntityIndex(4)->Name(), "Dana");
	// Four joined and one left. The list keeps its last state after the run.
	EXPECT_EQ(demo.Players().All().size(), 3u);
}
