#include "stringtables/PrefixHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>

using namespace demomend;

namespace
{
	// The choice as the format defines it: every remembered string, oldest
	// first, one character at a time; a longer prefix replaces the best.
	PrefixHistory::Choice PlainChoice(const std::deque<std::string>& remembered, const std::string& text)
	{
		PrefixHistory::Choice best;
		for (size_t h = 0; h < remembered.size(); ++h)
		{
			const std::string& old = remembered[h];
			const size_t limit = std::min({ PrefixHistory::MaxPrefix, text.size() % 256, old.size() % 256 });
			size_t prefix = 0;
			while (prefix < limit && text[prefix] == old[prefix])
				++prefix;
			if (prefix > best.m_Prefix)
				best = { unsigned(h), unsigned(prefix) };
		}
		return best;
	}
}

// Both searches against the plain one, on runs of strings that share
// prefixes of every length up to and past the 31 a reference can name:
// characters above 127 (which must not compare as negative), zero bytes
// inside a string (which the padding past a shorter string's end must not
// match), lengths about 31, 32 and 256 (whose limit counts from 0 again),
// empty strings, and the history before and after it holds 32.
TEST(PrefixHistory, ChoicesAgreeWithAPlainSearch)
{
	std::mt19937 rng(11);
	const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
	const std::string stems[] = { "", "a", "abcdefg", "abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz012345",
		"sound/ambient/wind_", "sound/ambient/water_", std::string("\xff\x80z", 3), std::string("ab\0cd", 5),
		std::string(40, 'q'), std::string(255, 'z'), std::string(256, 'z'), std::string(287, 'z') };
	const char extra[] = { 'a', 'b', '\xe9', '\0' };
	size_t chosen = 0, checked = 0;
	for (int round = 0; round < 60; ++round)
	{
		PrefixHistory history;
		std::deque<std::string> remembered;
		for (size_t n = 1 + pick(100); n > 0; --n)
		{
			std::string text = stems[pick(std::size(stems))];
			text.resize(text.size() - std::min(text.size(), pick(4)));
			for (size_t k = pick(6); k > 0; --k)
				text += extra[pick(std::size(extra))];

			const PrefixHistory::Choice expected = PlainChoice(remembered, text);
			const PrefixHistory::Choice fast = history.Find(text);
			const PrefixHistory::Choice bytewise = history.FindBytewise(text);
			ASSERT_EQ(fast.m_Prefix, expected.m_Prefix) << "round " << round << ", string " << remembered.size();
			ASSERT_EQ(bytewise.m_Prefix, expected.m_Prefix) << "round " << round;
			if (expected.m_Prefix > 0)
			{
				ASSERT_EQ(fast.m_Position, expected.m_Position) << "round " << round;
				ASSERT_EQ(bytewise.m_Position, expected.m_Position) << "round " << round;
				++chosen;
			}
			++checked;

			// Remembering it as the writer does, with the choice found on the way.
			const PrefixHistory::Choice pushed = history.FindAndPush(text);
			ASSERT_EQ(pushed.m_Prefix, expected.m_Prefix) << "round " << round;
			if (expected.m_Prefix > 0)
			{
				ASSERT_EQ(pushed.m_Position, expected.m_Position) << "round " << round;
			}
			remembered.push_back(text);
			if (remembered.size() > PrefixHistory::Size)
				remembered.pop_front();
			ASSERT_EQ(history.Count(), remembered.size());
		}
	}
	// Both kinds of outcome were met often.
	EXPECT_GT(chosen, checked / 4);
	EXPECT_LT(chosen, checked);
}

TEST(PrefixHistory, OldestAmongEqualsAndTheCut)
{
	struct Case
	{
		const char* name;
		std::vector<std::string> remembered;
		std::string text;
		unsigned position;
		unsigned prefix;
	};
	const std::string long40(40, 'q');
	const Case cases[] = {
		{ "nothing remembered", {}, "abc", 0, 0 },
		{ "no shared first character", { "xbc", "ybc" }, "abc", 0, 0 },
		{ "oldest among equals", { "abc1", "abc2", "abc3" }, "abc4", 0, 3 },
		{ "longest wins over older", { "abX", "abcdY", "abcZ" }, "abcdQ", 1, 4 },
		{ "31-character cut, oldest", { long40, long40 }, long40, 0, 31 },
		{ "limited by the shorter remembered string", { "ab", "abcd" }, "abcdef", 1, 4 },
		{ "limited by the text", { "abcdef" }, "abc", 0, 3 },
		{ "a 256-character string takes no prefix", { std::string(256, 'z') }, std::string(10, 'z'), 0, 0 },
	};
	for (const Case& c : cases)
	{
		PrefixHistory history;
		for (const std::string& s : c.remembered)
			history.Push(s);
		for (const PrefixHistory::Choice& got : { history.Find(c.text), history.FindBytewise(c.text) })
		{
			EXPECT_EQ(got.m_Prefix, c.prefix) << c.name;
			if (c.prefix > 0)
			{
				EXPECT_EQ(got.m_Position, c.position) << c.name;
			}
		}
	}

	// After 40 strings the oldest kept is the 9th: position counts from it.
	PrefixHistory history;
	for (int i = 0; i < 40; ++i)
		history.Push(i == 20 ? std::string("match_") : "other" + std::to_string(i));
	const PrefixHistory::Choice got = history.Find("match_x");
	EXPECT_EQ(got.m_Prefix, 6u);
	EXPECT_EQ(got.m_Position, 20u - 8u);
}
