/*
 * Checks that Fit turns control bytes and malformed UTF-8 into visible escapes, keeps well-formed
 * text as it is, and cuts by display columns instead of bytes.
 */
#include "console/StatusLine.h"

#include <gtest/gtest.h>

#include <string>

using namespace demomend;

TEST(StatusLine, FitEscapesWhatIsNoTextAndCutsByColumns)
{
	struct Case
	{
		const char* name;
		std::string text;
		size_t columns;
		std::string shown;
		// Columns that shown takes, which may differ from its bytes: the euro sign has three bytes
		// but one column, while an escaped byte takes four. The title case gives 4 + 4 + 4 + 4 + 3
		// = 19. The result may stay below the limit, as when a third wide character would need 6
		// of 5 columns.
		size_t shownColumns;
	};
	const Case cases[] = {
		{ "plain text, cut", "0/5 demos done", 9, "0/5 demos", 9 },
		{ "a title and a cleared screen", "\x1b]0;t\a\x1b[2J", 80, "\\x1B]0;t\\x07\\x1B[2J", 19 },
		{ "C1 control as UTF-8 (CSI)", "a\xc2\x9b" "2J", 80, "a\\xC2\\x9B2J", 11 },
		{ "bytes that are no UTF-8", "a\xff\xc3(\xe2\x82", 80, "a\\xFF\\xC3(\\xE2\\x82", 18 },
		{ "surrogate and overlong forms", "\xed\xa0\x80\xc0\xaf", 80, "\\xED\\xA0\\x80\\xC0\\xAF", 20 },
		{ "UTF-8 kept", "d\xc3\xa9mo \xe2\x82\xac", 80, "d\xc3\xa9mo \xe2\x82\xac", 6 },
		// Wide characters take two columns and are not split.
		{ "wide characters", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 5, "\xe6\x97\xa5\xe6\x9c\xac", 4 },
		{ "emoji", "\xf0\x9f\x98\x80x", 2, "\xf0\x9f\x98\x80", 2 },
		// A combining accent is drawn over the letter before it.
		{ "combining mark", "e\xcc\x81" "a", 2, "e\xcc\x81" "a", 2 },
		// An escape is whole or not there.
		{ "escape at the edge", "ab\x1b", 5, "ab", 2 },
		{ "escape that fits", "ab\x1b", 6, "ab\\x1B", 6 },
		{ "no room", "abc", 0, "", 0 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const cc::StatusLine::Fitted fitted = cc::StatusLine::Fit(c.text, c.columns);
		EXPECT_EQ(fitted.m_Text, c.shown);
		EXPECT_EQ(fitted.m_Columns, c.shownColumns);
	}
}
