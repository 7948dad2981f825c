#pragma once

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
bool RepairStaticBaselines(WorldState& world, DemoStringTablesCommand& command);
