#pragma once

class WorldState;
class DemoStringTablesCommand;

// Gives the snapshot's "instancebaseline" table an empty static baseline (the
// single byte 00) for every server class of the world that has none, after
// appending 100 blank entries. Returns whether a baseline was added. A
// snapshot without that table raises std::out_of_range "invalid map<K, T> key".
bool RepairStaticBaselines(WorldState& world, DemoStringTablesCommand& command);
