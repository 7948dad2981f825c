// The crafted shapes that ask for memory or time out of proportion to their
// size end with the budget that bounds them. Their small forms are run with
// that budget's fixed part left out, so that its limit is what the rate per
// input byte gives: a small demo then spends what a large one would, and a
// decoder that stops charging lets the pass complete.

#include "DemoBuilder.h"
#include "HostileDemos.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "bitio/ParseException.h"
#include "pass/DemoPass.h"
#include "world/PassBudgets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace demomend;

namespace
{
	struct Bound
	{
		Budget PassBudgets::*m_Budget; // left without its fixed part; none: all as they are
		std::string m_Message;         // a part of the exception's message
	};

	const std::map<std::string, Bound>& Bounds()
	{
		static const std::map<std::string, Bound> bounds = {
			{ "compressed_string_tables", { &PassBudgets::m_DecodedMemory, "exceeds its decoded memory budget" } },
			{ "string_tables", { &PassBudgets::m_DecodedMemory, "exceeds its decoded memory budget" } },
			{ "many_string_tables",
				{ &PassBudgets::m_StringTableMemory, "exceeds its string table memory budget" } },
			{ "snapshot_tables", { &PassBudgets::m_DecodedMemory, "exceeds its decoded memory budget" } },
			{ "empty_send_tables", { &PassBudgets::m_DecodedMemory, "exceeds its decoded memory budget" } },
			{ "array_send_tables", { &PassBudgets::m_DecodedMemory, "exceeds its decoded memory budget" } },
			{ "event_keys", { &PassBudgets::m_DecodedMemory, "exceeds its decoded memory budget" } },
			{ "set_pause", { &PassBudgets::m_DecodedMemory, "exceeds its decoded memory budget" } },
			{ "noops", { &PassBudgets::m_DecodedMemory, "exceeds its decoded memory budget" } },
			{ "user_updates", { &PassBudgets::m_UserRecords, "entries this demo allows" } },
			// A baseline decode costs its bits, however few bits name it.
			{ "baseline_entries", { &PassBudgets::m_EntityWork, "more steps of work on properties" } },
			// The flattener's own budget follows the definitions of the
			// command; name comparisons are charged by their length.
			{ "exclude_names", { nullptr, "Flattening the send tables exceeds the work limit" } },
		};
		return bounds;
	}
}

TEST(HostileShapes, EachEndsWithTheBudgetThatBoundsIt)
{
	for (const demobuilder::HostileShape& shape : demobuilder::HostileShapes())
	{
		SCOPED_TRACE(shape.m_Name);
		const auto bound = Bounds().find(shape.m_Name);
		ASSERT_NE(bound, Bounds().end()) << "a shape without its expected bound";

		ConsoleCapture console;
		PrintFlagsGuard::Flags flags;
		flags.users = shape.m_Print != nullptr;
		PrintFlagsGuard guard(flags);

		const std::vector<std::byte> bytes = shape.m_Build(shape.m_Small);
		DemoPass pass(ToSharedBytes(bytes), bytes.size());
		if (flags.users)
			pass.ReportUsers();
		if (bound->second.m_Budget)
			pass.WithoutFixedPart(bound->second.m_Budget);
		try
		{
			pass.Run();
			ADD_FAILURE() << "the pass completed";
		}
		catch (const ParseException& e)
		{
			EXPECT_NE(std::string(e.what()).find(bound->second.m_Message), std::string::npos) << e.what();
		}
	}
}
