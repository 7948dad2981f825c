#include "datatables/PropertyFlattener.h"

#include "bitio/ParseException.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

uint64_t PropertyFlattener::CountDefinitions(const std::vector<std::shared_ptr<SendTable>>& tables)
{
	uint64_t definitions = 0;
	for (const auto& table : tables)
	{
		definitions += table->m_Properties.size() + (table->m_TrailingElement ? 1 : 0);
		for (const auto& def : table->m_Properties)
			definitions += def->m_ArrayElement ? 1 : 0;
	}
	return definitions;
}

uint64_t PropertyFlattener::WorkBudgetFor(uint64_t definitions)
{
	const uint64_t budget = definitions >= DefaultWorkBudget / WorkPerDefinition ? DefaultWorkBudget
																			   : definitions * WorkPerDefinition;
	return std::max(budget, MinWorkBudget);
}

uint64_t PropertyFlattener::FlatBudgetFor(uint64_t definitions)
{
	return std::max(definitions * FlatPerDefinition, MinFlatBudget);
}

uint64_t PropertyFlattener::FlattenAll(
	const std::vector<std::shared_ptr<SendTable>>& tables, uint64_t workBudget, uint64_t flatBudget)
{
	PropertyFlattener flattener(workBudget, flatBudget);
	for (const auto& table : tables)
		flattener.Flatten(*table);
	return flattener.m_Work.Spent();
}

void PropertyFlattener::Flatten(SendTable& table)
{
	m_Path.clear();
	table.m_Excludes.clear();
	Gather(table, table.m_Excludes);

	table.m_FlatProperties.clear();
	FlattenTable(table, table.m_Excludes, table.m_FlatProperties);
	MoveChangesOftenToFront(table.m_FlatProperties);

	table.m_Excludes.shrink_to_fit();
	table.m_FlatProperties.shrink_to_fit();
	table.ResetFlatCodings();
}

void PropertyFlattener::MoveChangesOftenToFront(DefinitionList& list)
{
	size_t front = 0;
	for (size_t k = 0; k < list.size(); ++k)
	{
		if (!list[k]->HasFlag(SendPropFlags::ChangesOften))
			continue;
		if (k != front)
			std::swap(list[k], list[front]);
		++front;
	}
}

void PropertyFlattener::Gather(const SendTable& table, DefinitionList& excludes)
{
	Enter(table);
	Spend(table.m_Properties.size());
	for (const auto& def : table.m_Properties)
	{
		if (def->HasFlag(SendPropFlags::Exclude))
			AddToList(excludes, def);
		else if (def->m_Type == SendPropType::Datatable)
			Gather(*Referred(*def), excludes);
	}
	Leave();
}

void PropertyFlattener::FlattenTable(const SendTable& table, const DefinitionList& excludes, DefinitionList& out)
{
	DefinitionList own;
	Iterate(table, excludes, own, out);
	out.insert(out.end(), own.begin(), own.end());
}

void PropertyFlattener::Iterate(const SendTable& table, const DefinitionList& excludes, DefinitionList& own,
	DefinitionList& out)
{
	Enter(table);
	Spend(table.m_Properties.size());
	for (const auto& def : table.m_Properties)
	{
		if (def->HasFlag(SendPropFlags::Exclude))
			continue;

		// Excluded when an exclude names this property and the table that
		// owns it, wherever that table is reached.
		Spend(excludes.size());
		const bool excluded = std::any_of(excludes.begin(), excludes.end(), [&](const auto& e) {
			return e->m_Name == def->m_Name && e->m_ExcludeName && *e->m_ExcludeName == table.m_Name;
		});
		if (excluded)
			continue;

		if (def->m_Type == SendPropType::Datatable)
		{
			const std::shared_ptr<SendTable> referred = Referred(*def);
			if (def->HasFlag(SendPropFlags::Collapsible))
				Iterate(*referred, excludes, own, out);
			else
				FlattenTable(*referred, excludes, out);
		}
		else
			AddToList(own, def);
	}
	Leave();
}

void PropertyFlattener::Enter(const SendTable& table)
{
	if (std::find(m_Path.begin(), m_Path.end(), &table) != m_Path.end())
		throw std::runtime_error("malformed demo");
	if (m_Path.size() >= MaxDepth)
		throw ParseException("Data table references of " + m_Path.front()->m_Name + " nest deeper than " +
			std::to_string(MaxDepth) + " levels");
	m_Path.push_back(&table);
}

void PropertyFlattener::Spend(uint64_t work)
{
	m_Work.Charge(work, [&] {
		return "Flattening the send tables exceeds the work limit of " + std::to_string(m_Work.Limit()) +
			"; the data table references of " + (m_Path.empty() ? std::string() : m_Path.front()->m_Name) +
			" are too large";
	});
}

void PropertyFlattener::AddToList(DefinitionList& list, const std::shared_ptr<SendPropDefinition>& def)
{
	m_Flat.Charge(1, [&] {
		return "Flattening the send tables lists more than " + std::to_string(m_Flat.Limit()) +
			" flat properties and excludes in all; the data table references of " +
			(m_Path.empty() ? std::string() : m_Path.front()->m_Name) + " are too large";
	});
	list.push_back(def);
}

std::shared_ptr<SendTable> PropertyFlattener::Referred(const SendPropDefinition& def)
{
	std::shared_ptr<SendTable> table = def.m_DataTable.lock();
	if (!table)
		throw std::runtime_error("malformed demo");
	return table;
}
