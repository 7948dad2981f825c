#include "demo/DemoDataTablesCommand.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitIOWriter.h"
#include "bitio/Budget.h"
#include "bitio/ParseException.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "datatables/PropertyFlattener.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "world/WorldState.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace demomend
{
namespace
{
	// What the control block of a shared object takes besides the object.
	constexpr uint64_t SharedBlockBytes = 16;

	// Smallest server class on the wire: 16-bit id and two empty names.
	constexpr uint64_t MinServerClassBits = 16 + 8 + 8;

	// Every entity of a class holds a value for each property of its table's
	// flat list, so a list must not be much longer than the definitions that
	// describe it: references that share sub-tables could otherwise make a
	// few hundred bytes of tables cost every entity gigabytes. A table's
	// list may always be MinTableFlatLength long.
	constexpr uint64_t MaxFlatPerDefinition = 4;
	constexpr uint64_t MinTableFlatLength = 256;

	using TableIndex = std::unordered_map<std::string_view, const std::shared_ptr<SendTable>*>;

	// Each name mapped to the first table that carries it.
	TableIndex IndexByName(const std::vector<std::shared_ptr<SendTable>>& tables)
	{
		TableIndex index;
		index.reserve(tables.size());
		for (const auto& table : tables)
			index.try_emplace(table->m_Name, &table);
		return index;
	}

	// Ties each data table property to the table it names.
	void LinkDataTables(const std::vector<std::shared_ptr<SendTable>>& tables, const TableIndex& index)
	{
		for (const auto& table : tables)
		{
			for (const auto& def : table->m_Properties)
			{
				if (def->m_Type != SendPropType::Datatable)
					continue;
				const auto found = index.find(def->m_ExcludeName.value());
				if (found == index.end())
					throw MalformedDemo("malformed demo");
				def->m_DataTable = *found->second;
			}
		}
	}
}

DemoDataTablesCommand* DemoDataTablesCommand::CreateNew() const
{
	return new DemoDataTablesCommand();
}

void DemoDataTablesCommand::ReadElement(BitIOReader& reader)
{
	m_Block = {};
	m_WritesBackAsRead = false;
	TimestampedDemoCommand::ReadElement(reader);

	const uint32_t length = reader.Read<unsigned int>("DemoDataTablesCommand length", 32);
	const BitPosition start = reader.GetPosition();
	BitIOReader block = reader.SubReader(start, start + BitPosition(length));
	reader.Seek(BitPosition(length), Seek::Cur);

	m_SendTables.clear();
	m_ServerClasses.clear();
	bool asRead = true;
	while (block.ReadBool("DemoDataTablesCommand: Another SendTable?"))
	{
		DecodeBudgets::ChargeDecoded(2 * sizeof(std::shared_ptr<SendTable>) + sizeof(SendTable) + SharedBlockBytes);
		auto table = std::make_shared<SendTable>();
		m_SendTables.push_back(table);
		asRead &= table->Read(block);
	}

	// The names do not change from here on: one index serves the references
	// and the classes.
	const TableIndex index = IndexByName(m_SendTables);
	LinkDataTables(m_SendTables, index);
	const uint64_t definitions = PropertyFlattener::CountDefinitions(m_SendTables);
	m_FlatteningWork = PropertyFlattener::FlattenAll(
		m_SendTables, PropertyFlattener::WorkBudgetFor(definitions), PropertyFlattener::FlatBudgetFor(definitions));
	const uint64_t maxTableFlatLength = std::max(MinTableFlatLength, MaxFlatPerDefinition * definitions);
	for (const auto& table : m_SendTables)
	{
		if (table->m_FlatProperties.size() > maxTableFlatLength)
			throw ParseException("Send table " + table->m_Name + " flattens to " +
				std::to_string(table->m_FlatProperties.size()) + " properties, more than " +
				std::to_string(MaxFlatPerDefinition) + " times the " + std::to_string(definitions) +
				" property definitions of the data tables command");
	}

	unsigned short classCount;
	block.Read(classCount, 16);
	if (g_PrintDemo)
		cc::Out << '\t' << classCount << " server classes:" << std::endl;

	m_ServerClasses.reserve(std::min<uint64_t>(classCount, block.RemainingBits() / MinServerClassBits));
	for (unsigned i = 0; i < classCount; ++i)
	{
		const uint16_t id = block.Read<unsigned short>("ID", 16);
		std::string className = block.ReadString("Classname", BitIOReader::NoLimit);
		std::string tableName = block.ReadString("Datatable Name", BitIOReader::NoLimit);

		// A name that matches no table stays with the class, so that it is
		// printed and written back as it was read.
		std::shared_ptr<SendTable> table;
		if (const auto found = index.find(tableName); found != index.end())
		{
			table = *found->second;
			tableName.clear();
		}
		auto serverClass = std::make_shared<ServerClass>(id, std::move(className), std::move(table), std::move(tableName));
		if (g_PrintDemo)
			cc::Out << "\t\t[" << serverClass->m_ClassID << "] " << cc::Visible{ serverClass->m_ClassName } << ": "
					<< cc::Visible{ serverClass->GetDataTableName() } << cc::ResetEndl;
		m_ServerClasses.push_back(std::move(serverClass));
	}

	const uint64_t remaining = block.RemainingBits();
	if (remaining >= 8)
		throw MalformedDemo("malformed demo");
	if (remaining > 0 && g_PrintNotes)
		cc::Out << cc::Magenta << "Finished " << "dem_datatables" << " command with " << remaining
				<< " bits remaining" << cc::ResetEndl;

	// Writing pads with zeros what is left of the last byte.
	asRead &= remaining == 0 || block.ReadUBits(static_cast<uint8_t>(remaining)) == 0;
	if (asRead)
	{
		m_Block = block.SubReader(block.StartPosition(), block.EndPosition());
		m_WritesBackAsRead = true;
		m_ReadTables = m_SendTables.size();
		m_ReadClasses = m_ServerClasses.size();
	}
}

void DemoDataTablesCommand::WriteElement(BitIOWriter& writer) const
{
	TimestampedDemoCommand::WriteElement(writer);

	BitIOWriter block;
	for (const auto& table : m_SendTables)
	{
		block.Write(true, 1);
		table->WriteElement(block);
	}
	block.Write(false, 1);

	if (m_ServerClasses.size() > 0xFFFF)
		throw MalformedDemo("dem_datatables holds more server classes than its 16-bit count can give");
	block.Write(static_cast<uint16_t>(m_ServerClasses.size()), 16);
	for (const auto& serverClass : m_ServerClasses)
	{
		block.Write(serverClass->m_ClassID, 16);
		block.WriteString(serverClass->m_ClassName);
		block.WriteString(serverClass->GetDataTableName());
	}
	block.PadToByte();

	block.Seek(FromBits(0), Seek::Start);
	const BitPosition size = block.Size();
	writer.Write(static_cast<uint32_t>(size.m_Bytes), 32);
	writer.WriteFrom(block, size);
}

void DemoDataTablesCommand::WriteAsRecorded(BitIOWriter& writer) const
{
	if (!m_WritesBackAsRead || m_SendTables.size() != m_ReadTables || m_ServerClasses.size() != m_ReadClasses)
	{
		WriteElement(writer);
		return;
	}
	TimestampedDemoCommand::WriteElement(writer);
	writer.Write(static_cast<uint32_t>(m_Block.Size().m_Bytes), 32);
	writer.WriteRange(m_Block, m_Block.StartPosition(), m_Block.EndPosition());
}

void DemoDataTablesCommand::ApplyWorldState(WorldState& world)
{
	TimestampedDemoCommand::ApplyWorldState(world);
	world.ChargeDataTablesWork(m_FlatteningWork);

	// The map's keys view the tables' own names: when a later table of the
	// same name takes an entry, the key must come to view the new table's
	// name, since the earlier table may be released first.
	world.m_SendTables.clear();
	for (const auto& table : m_SendTables)
	{
		auto [it, inserted] = world.m_SendTables.try_emplace(table->m_Name, table);
		if (!inserted)
		{
			auto node = world.m_SendTables.extract(it);
			node.key() = table->m_Name;
			node.mapped() = table;
			world.m_SendTables.insert(std::move(node));
		}
	}
	world.m_Events.Notify(&IWorldEventListener::OnSendTablesLoaded);

	std::vector<std::shared_ptr<ServerClass>> classes = m_ServerClasses;
	world.m_Events.Query(&IWorldEventListener::OnServerClassesChanging, classes);
	world.m_ServerClasses = std::move(classes);
	world.m_Events.Notify(&IWorldEventListener::OnServerClassesChanged);
}
} // namespace demomend
