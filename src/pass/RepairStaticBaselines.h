#pragma once

#include <cstdint>
#include <vector>

namespace demomend
{
class WorldState;
class DemoStringTablesCommand;

// Gives the snapshot's "instancebaseline" table an empty static baseline (the
// single byte 00) for every server class of the world that has none, after
// appending 100 blank entries. Returns whether a baseline was added. A
// snapshot without that table raises std::out_of_range "invalid map<K, T> key".
//
// The list never grows past what the table holds (the capacity of the
// world's table of that name, else what a snapshot can carry): the blank
// entries are padding and shrink to what the missing baselines leave free;
// baselines that do not fit either are named in a yellow warning.
//
// Each baseline added is also appended to `addedList`, when given.
struct AddedBaseline
{
	// The world's tick when the snapshot came (0 before the first net tick);
	// a snapshot's own tick field is no server tick.
	int32_t m_Tick = 0;
	uint32_t m_ClassIndex = 0;
	uint64_t m_Position = 0;   // in the table's entry list
};
bool RepairStaticBaselines(WorldState& world, DemoStringTablesCommand& command,
	std::vector<AddedBaseline>* addedList = nullptr);
} // namespace demomend
