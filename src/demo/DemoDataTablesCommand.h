#pragma once

#include "bitio/BitIOReader.h"
#include "demo/TimestampedDemoCommand.h"

#include <memory>
#include <vector>

namespace demomend
{
class SendTable;
class ServerClass;

// dem_datatables: every send table of the game and the server classes. The
// body is the tick, a 32-bit byte length and a block holding the tables
// (each after a 1 bit, the list ended by a 0 bit), a 16-bit class count and
// the classes (id, name, data table name), padded to whole bytes.
class DemoDataTablesCommand : public TimestampedDemoCommand
{
public:
	DemoDataTablesCommand* CreateNew() const override;
	// Reads the block, links data table references, flattens every table and
	// ties each class to its table.
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// The same bytes as WriteElement for a command whose tables and classes
	// are still as ReadElement made them: the recorded block is copied where
	// every field of it comes back as it was read (no bit count that reading
	// replaced, zero padding), and written by WriteElement otherwise, or
	// when the command was not read from a stream, or its lists were changed
	// in length since.
	void WriteAsRecorded(BitIOWriter& writer) const;
	// Installs the tables and classes into the world.
	void ApplyWorldState(WorldState& world) override;
	DemoCommandType GetType() const override { return DemoCommandType::dem_datatables; }

	std::vector<std::shared_ptr<SendTable>> m_SendTables;
	std::vector<std::shared_ptr<ServerClass>> m_ServerClasses;
	// The work flattening the tables took when they were read; applying the
	// command charges it to the world's budget.
	uint64_t m_FlatteningWork = 0;

private:
	// The block as read, when writing gives it back bit for bit, and the
	// lengths of the lists it was read into.
	BitIOReader m_Block;
	bool m_WritesBackAsRead = false;
	size_t m_ReadTables = 0;
	size_t m_ReadClasses = 0;
};
} // namespace demomend
