/*
 * Creates a world, changes its sign-on state, charges the cost of entities and data tables, and
 * finds static baselines. Listeners meet a sign-on change twice: they may refuse it first, and
 * hear of it once it is stored. Each kind of cost has its own budget, and the error text names the
 * amounts.
 */
#include "world/WorldState.h"

#include "bitio/ParseException.h"
#include "console/Console.h"
#include "stringtables/StringTable.h"
#include "world/TempEntity.h"

#include <algorithm>
#include <bit>
#include <string>

namespace demomend
{
namespace
{
	// The quiet NaN the world starts its frame times and view origin with.
	const float InitialNaN = std::bit_cast<float>(uint32_t(0xffc00000));
}

WorldGameState::WorldGameState()
	: m_HostFrameTime(InitialNaN), m_HostFrameTimeStdDev(InitialNaN), m_ViewOrigin{ InitialNaN, InitialNaN, InitialNaN }
{
}

WorldState::WorldState() = default;

WorldState::~WorldState() = default;

std::shared_ptr<WorldState> WorldState::Create()
{
	// The constructor is private, which rules out std::make_shared; the registry needs the owning
	// pointer for its weak reference.
	std::shared_ptr<WorldState> world(new WorldState());
	world->m_Events.Init(world);
	return world;
}

bool WorldState::SetSignonState(const SignonState& newState)
{
	// A repeat of both state and count ends here, with no listener asked. The first call gets
	// past, as the optional is still empty.
	if (m_SignonState && m_SignonState->m_State == newState.m_State && m_SignonState->m_Count == newState.m_Count)
		return false;

	SignonState value = newState;
	if (!m_Events.Query(&IWorldEventListener::OnSignonStateChanging, value))
		return false;

	// Stored before the notification, which carries only the world: listeners read the new state
	// from there.
	m_SignonState = value;
	m_Events.Notify(&IWorldEventListener::OnSignonStateChanged);
	return true;
}

uint8_t WorldState::GetServerClassBits() const
{
	// Five classes give 3 bits, but so do four, although indices 0 to 3 would fit in 2; no classes
	// give 0.
	return static_cast<uint8_t>(std::bit_width(m_ServerClasses.size()));
}

void WorldPassContext::ChargeEntityMemory(uint64_t bytes, const char* className)
{
	Budget& budget = m_Budgets.m_EntityMemory;
	if (!budget.Fits(bytes) && !m_IdleTempEntities.empty())
	{
		// Kept only to be reused: their memory goes to what needs it.
		std::vector<std::shared_ptr<TempEntity>> idle;
		// The swap empties the member first, so it holds no dying object while the destructors
		// run.
		idle.swap(m_IdleTempEntities);
		idle.clear();
	}
	budget.Charge(bytes, [&] {
		return "An entity of server class " + std::string(className) + " needs " + std::to_string(bytes) +
			" bytes of property values, but the entities alive already hold " + std::to_string(budget.Spent()) +
			" of the " + std::to_string(budget.Limit()) + " bytes this demo allows";
	});
}

void WorldPassContext::ChargeEntityWork(uint64_t properties, const char* className)
{
	Budget& budget = m_Budgets.m_EntityWork;
	budget.Charge(properties, [&] {
		return "Entities of server class " + std::string(className) + " need " + std::to_string(properties) +
			" more steps of work on properties, but " + std::to_string(budget.Spent()) + " of the " +
			std::to_string(budget.Limit()) + " this demo allows are spent";
	});
}

void WorldPassContext::ChargeDataTablesWork(uint64_t work)
{
	Budget& budget = m_Budgets.m_DataTablesWork;
	budget.Charge(work, [&] {
		return "The data tables commands of this demo took " + std::to_string(budget.Spent() + work) +
			" steps of flattening work, more than the " + std::to_string(budget.Limit()) + " its size allows";
	});
}

std::optional<BitIOReader> WorldState::FindStaticBaseline(uint32_t classIndex)
{
	const std::shared_ptr<StringTable>& table = m_StringTables[StaticBaselineTableSlot];
	// Must come before Find, which reads the table's version.
	if (!table)
		throw ParseException("No string table in slot " + std::to_string(StaticBaselineTableSlot) +
			" to hold the static baseline of server class index " + std::to_string(classIndex));

	// Class index 0 may get a slot never written: with "7" in slot 0 and "9" in slot 2, Find gives
	// 1.
	if (const std::optional<uint32_t> slot = m_StaticBaselineIndex.Find(table, classIndex, m_Budgets.m_BaselineVisits))
		return UserDataView(table->GetEntry(*slot).m_UserData);

	cc::Out << cc::Red << "Failed to find static baseline for server class index " << classIndex
			<< "! This crashes clients." << cc::ResetEndl;
	return std::nullopt;
}
} // namespace demomend
