#include "datatables/PropertyFlattener.h"

#include "bitio/MalformedDemo.h"
#include "bitio/ParseException.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace demomend
{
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
	CollectExcludes(table, table.m_Excludes);

	m_References.clear();
	m_Pending.clear();
	Flat flat;
	FlattenTable(table, table.m_Excludes, flat);
	MoveChangesOftenToFront(flat.m_Definitions, &flat.m_Paths);

	table.m_Excludes.shrink_to_fit();
	flat.m_Definitions.shrink_to_fit();
	flat.m_Paths.shrink_to_fit();
	m_References.shrink_to_fit();
	table.m_FlatProperties = std::move(flat.m_Definitions);
	table.m_FlatPaths = std::move(flat.m_Paths);
	table.m_FlatReferences = std::move(m_References);
	m_References = {};
	table.ResetFlatCodings();
}

void PropertyFlattener::MoveChangesOftenToFront(DefinitionList& list, std::vector<uint32_t>* paths)
{
	size_t front = 0;
	for (size_t k = 0; k < list.size(); ++k)
	{
		if (!list[k]->HasFlag(SendPropFlags::ChangesOften))
			continue;
		if (k != front)
		{
			std::swap(list[k], list[front]);
			if (paths)
				std::swap((*paths)[k], (*paths)[front]);
		}
		++front;
	}
}

std::vector<std::string> PropertyFlattener::UniqueNames(const SendTable& table)
{
	const auto& flat = table.m_FlatProperties;
	const auto tableOf = [](const SendPropDefinition& def) {
		const std::shared_ptr<SendTable> owner = def.m_Table.lock();
		return owner ? owner->m_Name : std::string();
	};

	std::vector<std::string> names;
	names.reserve(flat.size());
	std::unordered_map<std::string, size_t> counts;
	for (const auto& def : flat)
	{
		names.push_back(tableOf(*def) + "." + def->m_Name);
		++counts[names.back()];
	}

	// Repeated full names: the path of references from the table.
	std::vector<const std::string*> path;
	for (size_t i = 0; i < flat.size(); ++i)
	{
		if (counts[names[i]] == 1)
			continue;
		path.clear();
		uint32_t reference = i < table.m_FlatPaths.size() ? table.m_FlatPaths[i] : SendTable::NoReference;
		// Each reference's parent was recorded before it, so this ends.
		while (reference < table.m_FlatReferences.size())
		{
			const SendTable::FlatReference& r = table.m_FlatReferences[reference];
			path.push_back(&r.m_Datatable->m_Name);
			reference = r.m_Parent < reference ? r.m_Parent : SendTable::NoReference;
		}
		std::string name;
		for (auto it = path.rbegin(); it != path.rend(); ++it)
			name.append(**it).push_back('.');
		name += flat[i]->m_Name;
		names[i] = std::move(name);
	}

	// What the data still repeats is numbered.
	std::unordered_map<std::string, size_t> seen;
	for (std::string& name : names)
	{
		size_t& occurrence = seen[name];
		if (++occurrence == 1)
			continue;
		std::string numbered;
		do
			numbered = name + "#" + std::to_string(occurrence++);
		while (seen.count(numbered));
		seen[numbered] = 1;
		name = std::move(numbered);
	}
	return names;
}

void PropertyFlattener::CollectExcludes(const SendTable& table, DefinitionList& excludes)
{
	Enter(table);
	Spend(table.m_Properties.size());
	for (const auto& def : table.m_Properties)
	{
		if (def->HasFlag(SendPropFlags::Exclude))
			AddToList(excludes, def);
		else if (def->m_Type == SendPropType::Datatable)
			CollectExcludes(*Referred(*def), excludes);
	}
	Leave();
}

void PropertyFlattener::FlattenTable(const SendTable& table, const DefinitionList& excludes, Flat& out)
{
	// The properties of every non-collapsible sub-table come before the
	// table's own (among which those of its collapsible sub-tables count).
	// This is the format's numbering, not a choice of ours: entity deltas
	// address properties by their index in the flat list, and the recording
	// side numbered them this way, so any other order would send every
	// decoded value to the wrong property.
	Flat own;
	CollectProperties(table, excludes, own, out);
	out.m_Definitions.insert(out.m_Definitions.end(), own.m_Definitions.begin(), own.m_Definitions.end());
	out.m_Paths.insert(out.m_Paths.end(), own.m_Paths.begin(), own.m_Paths.end());
}

void PropertyFlattener::CollectProperties(const SendTable& table, const DefinitionList& excludes, Flat& own, Flat& out)
{
	Enter(table);
	Spend(table.m_Properties.size());
	for (const auto& def : table.m_Properties)
	{
		if (def->HasFlag(SendPropFlags::Exclude))
			continue;

		// Excluded when an exclude names this property and the table that
		// owns it, wherever that table is reached. A comparison of names
		// costs with their length: names of thousands of characters must
		// not make one step of work take thousands.
		const bool excluded = std::any_of(excludes.begin(), excludes.end(), [&](const auto& e) {
			Spend(1 + std::min(e->m_Name.size(), def->m_Name.size()) / NameBytesPerStep);
			if (e->m_Name != def->m_Name || !e->m_ExcludeName)
				return false;
			Spend(std::min(e->m_ExcludeName->size(), table.m_Name.size()) / NameBytesPerStep);
			return *e->m_ExcludeName == table.m_Name;
		});
		if (excluded)
			continue;

		if (def->m_Type == SendPropType::Datatable)
		{
			const std::shared_ptr<SendTable> referred = Referred(*def);
			// Recorded only once a flat property is found below it.
			m_Pending.push_back({ &def, SendTable::NoReference });
			if (def->HasFlag(SendPropFlags::Collapsible))
				CollectProperties(*referred, excludes, own, out);
			else
				FlattenTable(*referred, excludes, out);
			m_Pending.pop_back();
		}
		else
		{
			AddToList(own.m_Definitions, def);
			own.m_Paths.push_back(RecordPending());
		}
	}
	Leave();
}

void PropertyFlattener::Enter(const SendTable& table)
{
	if (std::find(m_Path.begin(), m_Path.end(), &table) != m_Path.end())
		throw MalformedDemo("malformed demo");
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

uint32_t PropertyFlattener::RecordPending()
{
	uint32_t parent = SendTable::NoReference;
	for (PendingReference& pending : m_Pending)
	{
		if (pending.m_Recorded == SendTable::NoReference)
		{
			m_ReferenceBudget.Charge(1, [&] {
				return "Flattening the send tables follows more than " + std::to_string(m_ReferenceBudget.Limit()) +
					" data table references in all; the data table references of " +
					(m_Path.empty() ? std::string() : m_Path.front()->m_Name) + " are too large";
			});
			pending.m_Recorded = static_cast<uint32_t>(m_References.size());
			m_References.push_back({ parent, *pending.m_Datatable });
		}
		parent = pending.m_Recorded;
	}
	return parent;
}

std::shared_ptr<SendTable> PropertyFlattener::Referred(const SendPropDefinition& def)
{
	std::shared_ptr<SendTable> table = def.m_DataTable.lock();
	if (!table)
		throw MalformedDemo("malformed demo");
	return table;
}
} // namespace demomend
