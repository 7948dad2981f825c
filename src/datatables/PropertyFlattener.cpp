#include "datatables/PropertyFlattener.h"

#include "bitio/MalformedDemo.h"
#include "bitio/ParseException.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"

#include <algorithm>
#include <deque>
#include <iterator>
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
	// The tables do not change while they are flattened together.
	flattener.m_RememberWalks = true;
	for (const auto& table : tables)
		flattener.Flatten(*table);
	return flattener.m_Work.Spent();
}

void PropertyFlattener::Flatten(SendTable& table)
{
	m_Path.clear();
	m_ExcludesMade.clear();
	CollectExcludes(table, m_ExcludesMade);

	m_References.clear();
	m_Pending.clear();
	m_OwnDepth = 0;
	m_Out.m_Definitions.clear();
	m_Out.m_Paths.clear();
	FlattenTable(table, m_ExcludesMade, m_Out);
	MoveChangesOftenToFront(m_Out.m_Definitions, &m_Out.m_Paths);

	// The table's lists are made at their length, from the kept ones.
	table.m_Excludes = DefinitionList(m_ExcludesMade.begin(), m_ExcludesMade.end());
	m_ExcludesMade.clear();
	table.m_FlatProperties = DefinitionList(m_Out.m_Definitions.begin(), m_Out.m_Definitions.end());
	table.m_FlatPaths = std::vector<uint32_t>(m_Out.m_Paths.begin(), m_Out.m_Paths.end());
	m_References.shrink_to_fit();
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

namespace
{
	using Names = SendTable::UniqueNames;

	constexpr uint64_t HashStart = 14695981039346656037ull;

	// FNV-1a, which can go on from where an earlier part left it.
	uint64_t HashOn(uint64_t hash, std::string_view text)
	{
		for (const char c : text)
			hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
		return hash;
	}

	// The names of one table while they are found: a name is compared by
	// its hash and length first, and by its text, part by part, only where
	// both meet.
	class NameFinder
	{
	public:
		NameFinder(const SendTable& table, Names& names) : m_Table(table), m_Names(names)
		{
			// The hash and length of each reference's path, parents first:
			// each reference's parent was recorded before it.
			const auto& references = table.m_FlatReferences;
			m_PathHashes.resize(references.size());
			m_PathLengths.resize(references.size());
			for (size_t r = 0; r < references.size(); ++r)
			{
				const uint32_t parent = references[r].m_Parent;
				const bool hasParent = parent < r;
				const std::string& name = references[r].m_Datatable->m_Name;
				m_PathHashes[r] = HashOn(HashOn(hasParent ? m_PathHashes[parent] : HashStart, name), ".");
				m_PathLengths[r] = (hasParent ? m_PathLengths[parent] : 0) + name.size() + 1;
			}
		}

		struct Key
		{
			uint64_t m_Hash;
			uint64_t m_Length;
			uint32_t m_Index; // the flat property
			Names::Name m_Name;
		};

		Key KeyOf(uint32_t index, const Names::Name& name) const
		{
			const std::string& own = m_Table.m_FlatProperties[index]->m_Name;
			uint64_t hash;
			uint64_t length;
			if (name.m_Form == Names::Form::Owner)
			{
				hash = m_OwnerHashes[name.m_Prefix];
				length = m_Names.m_Owners[name.m_Prefix].size() + 1;
			}
			else if (name.m_Prefix < m_PathHashes.size())
			{
				hash = m_PathHashes[name.m_Prefix];
				length = m_PathLengths[name.m_Prefix];
			}
			else
			{
				hash = HashStart;
				length = 0;
			}
			hash = HashOn(hash, own);
			length += own.size();
			if (name.m_Number != 0)
			{
				const std::string number = std::to_string(name.m_Number);
				hash = HashOn(HashOn(hash, "#"), number);
				length += 1 + number.size();
			}
			return { hash, length, index, name };
		}

		// Whether two keys name the same text.
		bool Same(const Key& a, const Key& b)
		{
			if (a.m_Hash != b.m_Hash || a.m_Length != b.m_Length)
				return false;
			m_A.clear();
			m_B.clear();
			PropertyFlattener::AppendNameParts(m_Table, a.m_Name, a.m_Index, m_A, m_NumberA, m_Names);
			PropertyFlattener::AppendNameParts(m_Table, b.m_Name, b.m_Index, m_B, m_NumberB, m_Names);
			// The two lists of parts as two texts.
			size_t i = 0, j = 0, x = 0, y = 0;
			for (;;)
			{
				while (i < m_A.size() && x == m_A[i].size())
					++i, x = 0;
				while (j < m_B.size() && y == m_B[j].size())
					++j, y = 0;
				if (i == m_A.size() || j == m_B.size())
					return i == m_A.size() && j == m_B.size();
				const size_t n = std::min(m_A[i].size() - x, m_B[j].size() - y);
				if (m_A[i].compare(x, n, m_B[j].substr(y, n)) != 0)
					return false;
				x += n;
				y += n;
			}
		}

		// A set of texts, each with a number of its own.
		class Set
		{
		public:
			explicit Set(NameFinder& finder) : m_Finder(finder) {}

			// The entry of the key's text, made with the value 0 if new.
			uint32_t& Find(const Key& key)
			{
				const auto [first, last] = m_Index.equal_range(key.m_Hash);
				for (auto it = first; it != last; ++it)
				{
					if (m_Finder.Same(m_Keys[it->second], key))
						return m_Values[it->second];
				}
				m_Index.emplace(key.m_Hash, m_Keys.size());
				m_Keys.push_back(key);
				m_Values.push_back(0);
				return m_Values.back();
			}
			bool Contains(const Key& key)
			{
				const auto [first, last] = m_Index.equal_range(key.m_Hash);
				for (auto it = first; it != last; ++it)
				{
					if (m_Finder.Same(m_Keys[it->second], key))
						return true;
				}
				return false;
			}

		private:
			NameFinder& m_Finder;
			std::unordered_multimap<uint64_t, size_t> m_Index;
			std::vector<Key> m_Keys;
			std::deque<uint32_t> m_Values; // a reference to one stays valid as others are added
		};

		uint32_t AddOwner(const SendPropDefinition& def)
		{
			const std::shared_ptr<SendTable> owner = def.m_Table.lock();
			const auto [it, added] = m_OwnerIndex.try_emplace(owner.get(), static_cast<uint32_t>(m_Names.m_Owners.size()));
			if (added)
			{
				m_Names.m_Owners.push_back(owner ? owner->m_Name : std::string());
				m_OwnerHashes.push_back(HashOn(HashOn(HashStart, m_Names.m_Owners.back()), "."));
			}
			return it->second;
		}

	private:
		const SendTable& m_Table;
		Names& m_Names;
		std::vector<uint64_t> m_PathHashes;
		std::vector<uint64_t> m_PathLengths;
		std::vector<uint64_t> m_OwnerHashes;
		std::unordered_map<const SendTable*, uint32_t> m_OwnerIndex;
		std::vector<std::string_view> m_A, m_B;
		std::string m_NumberA, m_NumberB;
	};
}

void PropertyFlattener::AppendNameParts(const SendTable& table, const SendTable::UniqueNames& names, size_t index,
	std::vector<std::string_view>& parts, std::string& number)
{
	AppendNameParts(table, names.m_Names[index], index, parts, number, names);
}

void PropertyFlattener::AppendNameParts(const SendTable& table, const SendTable::UniqueNames::Name& name, size_t index,
	std::vector<std::string_view>& parts, std::string& number, const SendTable::UniqueNames& names)
{
	static constexpr std::string_view Dot = ".";
	if (name.m_Form == Names::Form::Owner)
	{
		parts.push_back(names.m_Owners[name.m_Prefix]);
		parts.push_back(Dot);
	}
	else
	{
		// Each reference's parent was recorded before it, so this ends.
		const size_t first = parts.size();
		uint32_t reference = name.m_Prefix;
		while (reference < table.m_FlatReferences.size())
		{
			const SendTable::FlatReference& r = table.m_FlatReferences[reference];
			parts.push_back(Dot);
			parts.push_back(r.m_Datatable->m_Name);
			reference = r.m_Parent < reference ? r.m_Parent : SendTable::NoReference;
		}
		std::reverse(parts.begin() + static_cast<ptrdiff_t>(first), parts.end());
	}
	parts.push_back(table.m_FlatProperties[index]->m_Name);
	if (name.m_Number != 0)
	{
		number = "#" + std::to_string(name.m_Number);
		parts.push_back(number);
	}
}

SendTable::UniqueNames PropertyFlattener::NameProperties(const SendTable& table, Budget* budget)
{
	const auto& flat = table.m_FlatProperties;
	if (budget)
		budget->Charge(flat.size() * NameBytesPerProperty + table.m_FlatReferences.size() * 2 * sizeof(uint64_t));

	SendTable::UniqueNames names;
	names.m_Names.resize(flat.size());
	NameFinder finder(table, names);
	std::vector<NameFinder::Key> keys(flat.size());

	// The owning table's name and the property's first.
	for (size_t i = 0; i < flat.size(); ++i)
	{
		const size_t owners = names.m_Owners.size();
		names.m_Names[i] = { Names::Form::Owner, finder.AddOwner(*flat[i]), 0 };
		if (names.m_Owners.size() != owners && budget)
			budget->Charge(names.m_Owners.back().size());
		keys[i] = finder.KeyOf(static_cast<uint32_t>(i), names.m_Names[i]);
	}
	{
		NameFinder::Set counts(finder);
		std::vector<uint32_t*> count(flat.size());
		for (size_t i = 0; i < flat.size(); ++i)
		{
			count[i] = &counts.Find(keys[i]);
			++*count[i];
		}
		// Repeated full names: the path of references from the table.
		for (size_t i = 0; i < flat.size(); ++i)
		{
			if (*count[i] == 1)
				continue;
			const uint32_t reference = i < table.m_FlatPaths.size() ? table.m_FlatPaths[i] : SendTable::NoReference;
			names.m_Names[i] = { Names::Form::Path, reference, 0 };
		}
	}
	for (size_t i = 0; i < flat.size(); ++i)
		keys[i] = finder.KeyOf(static_cast<uint32_t>(i), names.m_Names[i]);

	// What the data still repeats is numbered: from a name's second
	// occurrence on, the next number whose text is not taken yet.
	NameFinder::Set seen(finder);
	for (size_t i = 0; i < flat.size(); ++i)
	{
		uint32_t& occurrence = seen.Find(keys[i]);
		if (++occurrence == 1)
			continue;
		NameFinder::Key numbered;
		do
		{
			Names::Name name = names.m_Names[i];
			name.m_Number = occurrence++;
			numbered = finder.KeyOf(static_cast<uint32_t>(i), name);
		} while (seen.Contains(numbered));
		seen.Find(numbered) = 1;
		names.m_Names[i] = numbered.m_Name;
	}
	return names;
}

std::vector<std::string> PropertyFlattener::UniqueNames(const SendTable& table)
{
	const SendTable::UniqueNames names = NameProperties(table);
	std::vector<std::string> texts;
	std::vector<std::string_view> parts;
	std::string number;
	for (size_t i = 0; i < names.m_Names.size(); ++i)
	{
		parts.clear();
		AppendNameParts(table, names, i, parts, number);
		std::string& text = texts.emplace_back();
		for (std::string_view part : parts)
			text += part;
	}
	return texts;
}

size_t PropertyFlattener::CollectExcludes(const SendTable& table, DefinitionList& excludes)
{
	// A table met again (a shared base, a component many tables take in)
	// adds what it added the first time, at the cost it had, where that
	// cost, its excludes and its depth fit what is left: the walk of it
	// could only fail by running out of one of them (a cycle through the
	// path above would have run through the table itself the first time).
	if (m_RememberWalks)
	{
		if (const auto it = m_ExcludesOf.find(&table); it != m_ExcludesOf.end())
		{
			const ExcludesOf& known = it->second;
			if (m_Path.size() + known.m_Depth <= MaxDepth && m_Work.Fits(known.m_Work) &&
				m_Flat.Fits(known.m_Excludes.size()) && std::find(m_Path.begin(), m_Path.end(), &table) == m_Path.end())
			{
				m_Work.Charge(known.m_Work);
				m_Flat.Charge(known.m_Excludes.size());
				excludes.insert(excludes.end(), known.m_Excludes.begin(), known.m_Excludes.end());
				return known.m_Depth;
			}
		}
	}

	const uint64_t spent = m_Work.Spent();
	const size_t first = excludes.size();
	size_t depth = 0;
	Enter(table);
	Spend(table.m_Properties.size());
	const auto& properties = table.m_Properties;
	for (size_t i = 0; i < properties.size(); ++i)
	{
		if (i + PrefetchAhead < properties.size())
			__builtin_prefetch(properties[i + PrefetchAhead].get());
		const auto& def = properties[i];
		if (def->HasFlag(SendPropFlags::Exclude))
			AddToList(excludes, def, true);
		else if (def->m_Type == SendPropType::Datatable)
			depth = std::max(depth, CollectExcludes(*Referred(*def), excludes));
	}
	Leave();
	++depth;

	if (m_RememberWalks)
	{
		ExcludesOf& known = m_ExcludesOf[&table];
		known.m_Work = m_Work.Spent() - spent;
		known.m_Depth = depth;
		known.m_Excludes.assign(excludes.begin() + static_cast<ptrdiff_t>(first), excludes.end());
	}
	return depth;
}

void PropertyFlattener::FlattenTable(const SendTable& table, const DefinitionList& excludes, Flat& out)
{
	// The properties of every non-collapsible sub-table come before the
	// table's own (among which those of its collapsible sub-tables count).
	// This is the format's numbering, not a choice of ours: entity deltas
	// address properties by their index in the flat list, and the recording
	// side numbered them this way, so any other order would send every
	// decoded value to the wrong property.
	// A sub-table met again, under a table without excludes, gives the list
	// it gave the first time.
	const bool known = m_RememberWalks && excludes.empty() && !m_Pending.empty();
	if (known && AppendKnownFlat(table, out))
		return;
	const uint64_t spent = m_Work.Spent();
	const size_t first = out.m_Definitions.size();
	const size_t deepest = m_DeepestPath;
	m_DeepestPath = m_Path.size();

	if (m_OwnDepth == m_Own.size())
		m_Own.emplace_back();
	Flat& own = m_Own[m_OwnDepth++];
	own.m_Definitions.clear();
	own.m_Paths.clear();
	CollectProperties(table, excludes, own, out);
	out.m_Definitions.insert(out.m_Definitions.end(), own.m_Definitions.begin(), own.m_Definitions.end());
	out.m_Paths.insert(out.m_Paths.end(), own.m_Paths.begin(), own.m_Paths.end());
	--m_OwnDepth;

	const size_t depth = m_DeepestPath - m_Path.size();
	m_DeepestPath = std::max(deepest, m_DeepestPath);
	if (known)
		KeepFlat(table, out, first, m_Work.Spent() - spent, depth);
}

void PropertyFlattener::KeepFlat(const SendTable& table, const Flat& out, size_t first, uint64_t work, size_t depth)
{
	FlatOf& kept = m_FlatOf[&table];
	kept.m_Work = work;
	kept.m_Depth = depth;
	kept.m_Definitions.assign(out.m_Definitions.begin() + static_cast<ptrdiff_t>(first), out.m_Definitions.end());
	kept.m_Paths.clear();
	kept.m_References.clear();
	if (kept.m_Definitions.empty())
		return;
	// The table's own reference was recorded with the first entry below
	// it; every one recorded after it lies below it.
	const uint32_t base = m_Pending.back().m_Recorded;
	const auto relative = [base](uint32_t reference) {
		return reference == base ? SendTable::NoReference : reference - base - 1;
	};
	for (size_t i = first; i < out.m_Paths.size(); ++i)
		kept.m_Paths.push_back(relative(out.m_Paths[i]));
	for (size_t r = size_t(base) + 1; r < m_References.size(); ++r)
		kept.m_References.push_back({ relative(m_References[r].m_Parent), m_References[r].m_Datatable });
}

bool PropertyFlattener::AppendKnownFlat(const SendTable& table, Flat& out)
{
	const auto it = m_FlatOf.find(&table);
	if (it == m_FlatOf.end())
		return false;
	const FlatOf& kept = it->second;
	// The walk records the pending references that are not yet, its own
	// among them, with its first entry.
	size_t unrecorded = 0;
	if (!kept.m_Definitions.empty())
	{
		for (const PendingReference& pending : m_Pending)
			unrecorded += pending.m_Recorded == SendTable::NoReference;
	}
	if (m_Path.size() + kept.m_Depth > MaxDepth || !m_Work.Fits(kept.m_Work) ||
		!m_Flat.Fits(kept.m_Definitions.size()) || !m_ReferenceBudget.Fits(unrecorded + kept.m_References.size()) ||
		std::find(m_Path.begin(), m_Path.end(), &table) != m_Path.end())
		return false;

	m_Work.Charge(kept.m_Work);
	m_DeepestPath = std::max(m_DeepestPath, m_Path.size() + kept.m_Depth);
	if (kept.m_Definitions.empty())
		return true;
	m_Flat.Charge(kept.m_Definitions.size());
	const uint32_t base = RecordPending();
	m_ReferenceBudget.Charge(kept.m_References.size());
	const uint32_t first = static_cast<uint32_t>(m_References.size());
	const auto absolute = [base, first](uint32_t reference) {
		return reference == SendTable::NoReference ? base : first + reference;
	};
	for (const SendTable::FlatReference& reference : kept.m_References)
		m_References.push_back({ absolute(reference.m_Parent), reference.m_Datatable });
	out.m_Definitions.insert(out.m_Definitions.end(), kept.m_Definitions.begin(), kept.m_Definitions.end());
	for (const uint32_t path : kept.m_Paths)
		out.m_Paths.push_back(absolute(path));
	return true;
}

void PropertyFlattener::CollectProperties(const SendTable& table, const DefinitionList& excludes, Flat& own, Flat& out)
{
	Enter(table);
	Spend(table.m_Properties.size());
	const auto& properties = table.m_Properties;
	for (size_t i = 0; i < properties.size(); ++i)
	{
		if (i + PrefetchAhead < properties.size())
			__builtin_prefetch(properties[i + PrefetchAhead].get());
		const auto& def = properties[i];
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
			m_Pending.push_back({ &def, &referred, SendTable::NoReference });
			if (def->HasFlag(SendPropFlags::Collapsible))
				CollectProperties(*referred, excludes, own, out);
			else
				FlattenTable(*referred, excludes, out);
			m_Pending.pop_back();
		}
		else
		{
			AddToList(own.m_Definitions, def, false);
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
	m_DeepestPath = std::max(m_DeepestPath, m_Path.size());
}

void PropertyFlattener::ThrowWork() const
{
	throw BudgetExceeded("Flattening the send tables exceeds the work limit of " + std::to_string(m_Work.Limit()) +
		"; the data table references of " + (m_Path.empty() ? std::string() : m_Path.front()->m_Name) +
		" are too large");
}

void PropertyFlattener::ThrowFlat() const
{
	throw BudgetExceeded("Flattening the send tables lists more than " + std::to_string(m_Flat.Limit()) +
		" flat properties and excludes in all; the data table references of " +
		(m_Path.empty() ? std::string() : m_Path.front()->m_Name) + " are too large");
}

void PropertyFlattener::ThrowReferences() const
{
	throw BudgetExceeded("Flattening the send tables follows more than " +
		std::to_string(m_ReferenceBudget.Limit()) + " data table references in all; the data table references of " +
		(m_Path.empty() ? std::string() : m_Path.front()->m_Name) + " are too large");
}

uint32_t PropertyFlattener::RecordNewPending()
{
	uint32_t parent = SendTable::NoReference;
	for (PendingReference& pending : m_Pending)
	{
		if (pending.m_Recorded == SendTable::NoReference)
		{
			m_ReferenceBudget.Charge(1, [this]() -> std::string { ThrowReferences(); });
			pending.m_Recorded = static_cast<uint32_t>(m_References.size());
			// The reference holds the table it refers to, and so the
			// definitions of it that the flat list views.
			m_References.push_back({ parent,
				std::shared_ptr<const SendPropDefinition>(*pending.m_Referred, pending.m_Datatable->get()) });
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
