// The crafted shapes that ask for memory or time out of proportion to their
// size end with the budget that bounds them, or complete where nothing is
// left out of proportion. Their small forms are run with
// that budget's fixed part left out, so that its limit is what the rate per
// input byte gives: a small demo then spends what a large one would, and a
// decoder that stops charging lets the pass complete.

#include "DemoBuilder.h"
#include "HostileDemos.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "bitio/ParseException.h"
#include "export/JsonLinesExporter.h"
#include "pass/DemoPass.h"
#include "world/PassBudgets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace demomend;

namespace
{
	// Where a shape's cost is bounded: the pass raises, an observer of it
	// (the user report, the export) fails on its own while the pass runs to
	// its end, or, where the shape's cost is gone, nothing fails at all.
	enum class Ends
	{
		Pass,
		Observer,
		Completes,
	};

	struct Bound
	{
		Budget PassBudgets::*m_Budget; // left without its fixed part; none: all as they are
		std::string m_Message;         // a part of the failure's message
		Ends m_Ends = Ends::Pass;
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
			{ "user_updates", { &PassBudgets::m_UserRecords, "entries this demo allows", Ends::Observer } },
			// A baseline decode costs its bits, however few bits name it.
			{ "baseline_entries", { &PassBudgets::m_EntityWork, "more steps of work on properties" } },
			// The flattener's own budget follows the definitions of the
			// command; name comparisons are charged by their length.
			{ "exclude_names", { nullptr, "Flattening the send tables exceeds the work limit" } },
			// Naming the properties is charged for each, never made in full.
			{ "property_names", { &PassBudgets::m_PropertyNames, "exceeds its property names budget", Ends::Observer } },
			// The baseline's values are not exported again with each update.
			{ "baseline_updates", { &PassBudgets::m_ExportBytes, "", Ends::Completes } },
			// A key of one bit costs a decode like any other.
			{ "event_key_bits", { &PassBudgets::m_GameEventKeys, "exceeds its game event keys budget" } },
		};
		return bounds;
	}
}

TEST(HostileShapes, EachEndsWithTheBudgetThatBoundsIt)
{
	for (const demobuilder::HostileShape& shape : demobuilder::HostileShapes())
	{
		SCOPED_TRACE(shape.m_Name);
		const auto found = Bounds().find(shape.m_Name);
		ASSERT_NE(found, Bounds().end()) << "a shape without its expected bound";
		const Bound& bound = found->second;
		const std::string options = shape.m_Options ? shape.m_Options : "";

		ConsoleCapture console;
		PrintFlagsGuard::Flags flags;
		flags.users = options == "-P users";
		PrintFlagsGuard guard(flags);

		const std::vector<std::byte> bytes = shape.m_Build(shape.m_Small);
		std::FILE* file = std::tmpfile();
		ASSERT_NE(file, nullptr);
		std::unique_ptr<JsonLinesExporter> exporter;
		std::string passFailure;
		std::string observerFailure;
		{
			DemoPass pass(ToSharedBytes(bytes), bytes.size());
			if (flags.users)
				pass.ReportUsers();
			if (options == "-e")
			{
				exporter = std::make_unique<JsonLinesExporter>(file, pass.GetInputHeader(), ExportKinds::All());
				pass.AddListener(exporter.get());
			}
			if (bound.m_Budget)
				pass.WithoutFixedPart(bound.m_Budget);
			try
			{
				pass.Run();
			}
			catch (const ParseException& e)
			{
				passFailure = e.what();
			}
			observerFailure = exporter ? exporter->GetFailure() : pass.GetUserReportFailure();
		}
		std::fclose(file);

		switch (bound.m_Ends)
		{
		case Ends::Pass:
			EXPECT_NE(passFailure.find(bound.m_Message), std::string::npos) << passFailure;
			EXPECT_FALSE(passFailure.empty()) << "the pass completed";
			break;
		case Ends::Observer:
			EXPECT_EQ(passFailure, "");
			EXPECT_NE(observerFailure.find(bound.m_Message), std::string::npos) << observerFailure;
			EXPECT_FALSE(observerFailure.empty()) << "the observer completed";
			break;
		case Ends::Completes:
			EXPECT_EQ(passFailure, "");
			EXPECT_EQ(observerFailure, "");
			break;
		}
	}
}
