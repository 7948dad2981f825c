#pragma once

#include "bitio/Budget.h"
#include "datatables/SendTable.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace demomend
{
class SendPropDefinition;

// Builds the flat property list of send tables: the value properties of the
// whole reference tree, exclusions applied, non-collapsible sub-tables first,
// collapsible ones merged in place, ChangesOften properties moved to the
// front. Entity updates address properties by their index in this list.
//
// The reference graph comes from the demo, so it is checked while it is
// walked: a cycle raises std::runtime_error "malformed demo"; nesting deeper
// than MaxDepth, or a walk that costs more than the work budget (reference
// trees that share sub-tables can be exponentially larger than the data that
// describes them), raises ParseException.
class PropertyFlattener
{
public:
	using DefinitionList = std::vector<std::shared_ptr<SendPropDefinition>>;

	static constexpr size_t MaxDepth = 256;
	// Bytes of two names compared for one step of work.
	static constexpr size_t NameBytesPerStep = 32;
	// Property visits and exclusion comparisons, over all tables flattened by
	// one flattener.
	static constexpr uint64_t DefaultWorkBudget = uint64_t(1) << 28;
	// The budget of the tables of one data tables command grows with the
	// definitions that describe them, so that a small command cannot buy the
	// whole default budget: WorkPerDefinition for each, at least
	// MinWorkBudget, at most DefaultWorkBudget.
	static constexpr uint64_t WorkPerDefinition = uint64_t(1) << 14;
	static constexpr uint64_t MinWorkBudget = uint64_t(1) << 20;
	static uint64_t WorkBudgetFor(uint64_t definitions);
	// Every table holds its own flat list and excludes, so tables that share
	// a large sub-table hold it many times over: the flat properties and
	// excludes listed for all the tables of one command together are bounded
	// by FlatPerDefinition for each definition, at least MinFlatBudget
	// (charged as they are listed, before the memory is taken).
	static constexpr uint64_t FlatPerDefinition = 64;
	static constexpr uint64_t MinFlatBudget = uint64_t(1) << 20;
	static uint64_t FlatBudgetFor(uint64_t definitions);
	// The property definitions the tables hold, array elements included.
	static uint64_t CountDefinitions(const std::vector<std::shared_ptr<SendTable>>& tables);

	explicit PropertyFlattener(uint64_t workBudget = DefaultWorkBudget, uint64_t flatBudget = Budget::Unlimited)
		: m_Work("flattening work", workBudget), m_Flat("flat properties", flatBudget),
		  m_ReferenceBudget("data table references", flatBudget)
	{
	}

	// Fills m_Excludes and m_FlatProperties of the table. Data table
	// references must be linked (m_DataTable) beforehand.
	void Flatten(SendTable& table);
	// The work spent so far.
	uint64_t WorkSpent() const { return m_Work.Spent(); }

	// Flattens every table, in order, with one work budget; returns the work
	// spent.
	static uint64_t FlattenAll(const std::vector<std::shared_ptr<SendTable>>& tables,
		uint64_t workBudget = DefaultWorkBudget, uint64_t flatBudget = Budget::Unlimited);

	// Moves the ChangesOften entries to the front, in their relative order;
	// each displaced entry takes the place the moved one left. `paths`, when
	// given, is moved along with the list.
	static void MoveChangesOftenToFront(DefinitionList& list, std::vector<uint32_t>* paths = nullptr);

	// A name for each flat property of a flattened table, unique in its list:
	// the owning table's name, a dot and the property's name where that is
	// unique; otherwise the names of the data table properties that lead to
	// it from the table, then its own name, joined with dots. Names that the
	// data still repeats (tables with two properties of one name) get "#2",
	// "#3" and so on from their second occurrence on.
	// The names are found without making their texts: each is compared by
	// a hash of its parts and, where two hashes meet, part by part. What
	// the lists take (a few dozen bytes a property and the owners' names) is
	// charged to `budget` first, when one is given.
	static SendTable::UniqueNames NameProperties(const SendTable& table, Budget* budget = nullptr);
	// The parts of name `index` of `names`, made for `table`: see
	// SendTable::AppendNameParts.
	static void AppendNameParts(const SendTable& table, const SendTable::UniqueNames& names, size_t index,
		std::vector<std::string_view>& parts, std::string& number);
	// The same for a name that is not (or not yet) in the list.
	static void AppendNameParts(const SendTable& table, const SendTable::UniqueNames::Name& name, size_t index,
		std::vector<std::string_view>& parts, std::string& number, const SendTable::UniqueNames& names);
	// The names as whole texts (for tests).
	static std::vector<std::string> UniqueNames(const SendTable& table);
	// What NameProperties charges for each flat property.
	static constexpr uint64_t NameBytesPerProperty = 96;

private:
	// Adds the exclude definitions of the table and of every table it refers
	// to, collapsible or not, to `excludes`; returns the levels of tables
	// it walked (1 for a table without references).
	size_t CollectExcludes(const SendTable& table, DefinitionList& excludes);
	// The walks load each definition of a table in turn: the loads of a few
	// definitions ahead are started early.
	static constexpr size_t PrefetchAhead = 4;
	// A flat list being built, with the reference each entry was reached
	// through (an index into m_References, or NoReference).
	struct Flat
	{
		DefinitionList m_Definitions;
		std::vector<uint32_t> m_Paths;
	};
	// Appends the flat list of one table to `out`: its non-collapsible
	// sub-tables' lists first, then its own properties.
	void FlattenTable(const SendTable& table, const DefinitionList& excludes, Flat& out);
	// Walks one table's properties in order: a non-collapsible sub-table is
	// flattened into `out` at once, a collapsible one is walked as part of
	// this table, and each value property not excluded goes to `own`.
	void CollectProperties(const SendTable& table, const DefinitionList& excludes, Flat& own, Flat& out);

	void Enter(const SendTable& table);
	void Leave() { m_Path.pop_back(); }
	void Spend(uint64_t work)
	{
		// The message is made out of line, and only for a charge that fails.
		m_Work.Charge(work, [this]() -> std::string { ThrowWork(); });
	}
	[[noreturn]] void ThrowWork() const;
	[[noreturn]] void ThrowFlat() const;
	[[noreturn]] void ThrowReferences() const;
	// Adds `def` to a list: to a flat list as a view (Unowned), to the
	// excludes as an owner.
	void AddToList(DefinitionList& list, const std::shared_ptr<SendPropDefinition>& def, bool owned)
	{
		m_Flat.Charge(1, [this]() -> std::string { ThrowFlat(); });
		if (owned)
			list.push_back(def);
		else
			list.push_back(Unowned(def));
	}
	// Records the pending references; returns the innermost. They are
	// recorded outermost first and all at once, so once the innermost one
	// is, every one is.
	uint32_t RecordPending()
	{
		if (m_Pending.empty())
			return SendTable::NoReference;
		if (m_Pending.back().m_Recorded != SendTable::NoReference)
			return m_Pending.back().m_Recorded;
		return RecordNewPending();
	}
	uint32_t RecordNewPending();
	static std::shared_ptr<SendTable> Referred(const SendPropDefinition& def);
	// A view of a definition that does not own it: a flat list refers to
	// definitions that the table and the tables its references hold own,
	// without a count to change for each.
	static std::shared_ptr<SendPropDefinition> Unowned(const std::shared_ptr<SendPropDefinition>& def)
	{
		return std::shared_ptr<SendPropDefinition>(std::shared_ptr<SendPropDefinition>(), def.get());
	}

	std::vector<const SendTable*> m_Path;
	// The data table references of the table being flattened that lead to
	// flat properties, and those that the walk is below, outermost first.
	struct PendingReference
	{
		const std::shared_ptr<SendPropDefinition>* m_Datatable;
		const std::shared_ptr<SendTable>* m_Referred; // the table it refers to
		uint32_t m_Recorded;                          // in m_References, or NoReference
	};
	std::vector<SendTable::FlatReference> m_References;
	std::vector<PendingReference> m_Pending;
	// Lists kept from table to table, so that flattening grows them only
	// while they are shorter than the longest list yet: the list being built
	// and, for each level of non-collapsible tables being flattened, the
	// table's own properties, which go after those of its sub-tables. A
	// deque, so that a level's list stays where it is while deeper ones are
	// added.
	Flat m_Out;
	DefinitionList m_ExcludesMade;
	std::deque<Flat> m_Own;
	size_t m_OwnDepth = 0;
	// What CollectExcludes found below each table and what that cost, for
	// the next time the table is met (FlattenAll only: its tables do not
	// change between one flattening and the next, m_RememberWalks).
	struct ExcludesOf
	{
		uint64_t m_Work = 0;
		size_t m_Depth = 0;
		DefinitionList m_Excludes;
	};
	bool m_RememberWalks = false;
	std::unordered_map<const SendTable*, ExcludesOf> m_ExcludesOf;

	// The same for the flat list of a non-collapsible sub-table, where the
	// table being flattened has no excludes (with none, a sub-table's list
	// follows from the sub-table alone): its entries, with their paths and
	// the references recorded below it counted from the sub-table's own
	// reference (NoReference for that one), and what the walk cost.
	struct FlatOf
	{
		uint64_t m_Work = 0;
		size_t m_Depth = 0;
		DefinitionList m_Definitions;
		std::vector<uint32_t> m_Paths;
		std::vector<SendTable::FlatReference> m_References;
	};
	std::unordered_map<const SendTable*, FlatOf> m_FlatOf;
	// The longest path of tables the walk has been on since the outermost
	// FlattenTable that measures it began.
	size_t m_DeepestPath = 0;
	// Appends the kept list of `table` to `out` where it fits what is left;
	// false where the table is to be walked.
	bool AppendKnownFlat(const SendTable& table, Flat& out);
	void KeepFlat(const SendTable& table, const Flat& out, size_t first, uint64_t work, size_t depth);
	Budget m_Work;
	Budget m_Flat;
	// The references recorded for all tables: as many as flat properties.
	Budget m_ReferenceBudget;
};
} // namespace demomend
