// The export's share of a pass's budgets: its size and the string table
// entries it compares are bounded like everything else a demo can ask for.
// Running out fails the export alone: the pass goes on to its end.

#include "DemoBuilder.h"
#include "SampleDemos.h"
#include "pass/DemoPass.h"
#include "export/JsonLinesExporter.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace demomend;

namespace
{
	// Lowers one budget of the pass's world once the pass has set its limits,
	// before anything is exported.
	class LowerBudget : public IWorldEventListener
	{
	public:
		LowerBudget(Budget PassBudgets::*budget, uint64_t limit) : m_Budget(budget), m_Limit(limit) {}

		void OnDemoTick(const World& world, int32_t) override
		{
			if (!m_Done && world)
				(world->m_Budgets.*m_Budget).SetLimit(m_Limit);
			m_Done = true;
		}

	private:
		Budget PassBudgets::*m_Budget;
		uint64_t m_Limit;
		bool m_Done = false;
	};

	// Runs the every-kind demo with a full export; why the export failed,
	// or empty. The pass itself always completes.
	std::string RunWithBudget(Budget PassBudgets::*budget, uint64_t limit)
	{
		const std::vector<std::byte> demo = demobuilder::EveryKindDemo();
		std::FILE* file = std::tmpfile();
		if (!file)
			throw std::runtime_error("tmpfile failed");
		LowerBudget lower(budget, limit);
		std::unique_ptr<JsonLinesExporter> exporter;
		std::string message;
		{
			DemoPass pass(ToSharedBytes(demo), demo.size());
			exporter = std::make_unique<JsonLinesExporter>(file, pass.GetInputHeader(), ExportKinds::All());
			pass.AddListener(&lower);
			pass.AddListener(exporter.get());
			EXPECT_NO_THROW(pass.Run());
			EXPECT_EQ(exporter->Finish(), exporter->GetFailure().empty());
			message = exporter->GetFailure();
		}
		std::fclose(file);
		return message;
	}
}

TEST(ExportBudget, TheExportFailsAloneWhenItOutgrowsItsBudget)
{
	struct Case
	{
		Budget PassBudgets::*m_Budget;
		uint64_t m_Limit;
		const char* m_Name; // in the message; null: the pass completes
	};
	const Case cases[] = {
		{ &PassBudgets::m_ExportBytes, 1000, "export size" },
		{ &PassBudgets::m_ExportEntryComparisons, 5, "export string table comparisons" },
		{ &PassBudgets::m_ExportBytes, uint64_t(1) << 20, nullptr },
		{ &PassBudgets::m_ExportEntryComparisons, 1000, nullptr },
	};
	for (const Case& c : cases)
	{
		const std::string message = RunWithBudget(c.m_Budget, c.m_Limit);
		if (c.m_Name)
			EXPECT_NE(message.find(c.m_Name), std::string::npos) << message;
		else
			EXPECT_EQ(message, "") << c.m_Limit;
	}
}
