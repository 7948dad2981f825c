/*
 * Collects property definitions into send tables, and tables and classes into one data tables
 * command. The typed methods of SendTableBuilder go through MakeProp and Add, which keep the order
 * of the calls, and its Build copies the definitions into a new table. DataTablesBuilder looks up
 * the classes' tables only in its own Build, so Table and Class may be called in either order. The
 * class info messages are made separately and are not checked against the tables.
 */
#include "DataTablesBuilder.h"

#include <utility>

using namespace demomend;

namespace demobuilder
{
	std::shared_ptr<SendPropDefinition> MakeProp(SendPropType type, std::string name, SendPropFlags flags,
		uint8_t bitCount, float low, float high)
	{
		auto def = std::make_shared<SendPropDefinition>();
		def->m_Type = type;
		def->m_Name = std::move(name);
		def->m_Flags = flags;
		def->m_BitCount = bitCount;
		def->m_LowValue = low;
		def->m_HighValue = high;
		// What reading derives from a stored bit count of 0.
		if (HasFlag(flags, SendPropFlags::NoScale))
		{
			// Replaces whatever count the caller gave: a NoScale Float always has 32 bits, and a
			// NoScale Vector with Normal has 96, three times 32. A NoScale Vector without Normal
			// keeps its count.
			if (type == SendPropType::Float)
				def->m_BitCount = 32;
			else if (type == SendPropType::Vector && HasFlag(flags, SendPropFlags::Normal))
				def->m_BitCount = 96;
		}
		return def;
	}

	SendTableBuilder::SendTableBuilder(std::string name, bool unknown0) : m_Unknown0(unknown0), m_Name(std::move(name))
	{
	}

	SendTableBuilder& SendTableBuilder::Int(std::string name, uint8_t bits, SendPropFlags flags)
	{
		return Add(MakeProp(SendPropType::Int, std::move(name), flags, bits));
	}

	SendTableBuilder& SendTableBuilder::Float(std::string name, uint8_t bits, float low, float high,
		SendPropFlags flags)
	{
		return Add(MakeProp(SendPropType::Float, std::move(name), flags, bits, low, high));
	}

	SendTableBuilder& SendTableBuilder::Vector(std::string name, uint8_t bits, float low, float high,
		SendPropFlags flags)
	{
		return Add(MakeProp(SendPropType::Vector, std::move(name), flags, bits, low, high));
	}

	SendTableBuilder& SendTableBuilder::VectorXY(std::string name, uint8_t bits, float low, float high,
		SendPropFlags flags)
	{
		return Add(MakeProp(SendPropType::VectorXY, std::move(name), flags, bits, low, high));
	}

	SendTableBuilder& SendTableBuilder::String(std::string name, SendPropFlags flags)
	{
		return Add(MakeProp(SendPropType::String, std::move(name), flags));
	}

	SendTableBuilder& SendTableBuilder::Array(std::string name, uint32_t maxElements,
		std::shared_ptr<SendPropDefinition> element, SendPropFlags flags)
	{
		// Sets the flag on the caller's own object, so a definition used here carries InsideArray
		// wherever else it is shared. The element must not be null.
		element->m_Flags |= SendPropFlags::InsideArray;
		auto def = MakeProp(SendPropType::Array, std::move(name), flags);
		def->m_ArrayElements = maxElements;
		def->m_ArrayElement = std::move(element);
		return Add(std::move(def));
	}

	SendTableBuilder& SendTableBuilder::DataTable(std::string name, std::string tableName, SendPropFlags flags)
	{
		auto def = MakeProp(SendPropType::Datatable, std::move(name), flags);
		// For a Datatable property m_ExcludeName holds the name of the referenced table; in
		// Exclude it names the table whose property is dropped.
		def->m_ExcludeName = std::move(tableName);
		return Add(std::move(def));
	}

	SendTableBuilder& SendTableBuilder::Exclude(std::string name, std::string tableName)
	{
		auto def = MakeProp(SendPropType::Int, std::move(name), SendPropFlags::Exclude);
		def->m_ExcludeName = std::move(tableName);
		return Add(std::move(def));
	}

	SendTableBuilder& SendTableBuilder::Add(std::shared_ptr<SendPropDefinition> def)
	{
		// Keeps the pointer, not a copy, so changes made to the definition before Build still
		// reach the table.
		m_Properties.push_back(std::move(def));
		return *this;
	}

	std::shared_ptr<SendTable> SendTableBuilder::Build() const
	{
		auto table = std::make_shared<SendTable>();
		table->_unknown0 = m_Unknown0;
		table->m_Name = m_Name;
		for (const auto& def : m_Properties)
		{
			// Each table gets its own copies, because m_Table ties a definition to one table.
			// Build can therefore be called again, giving a second, independent table.
			auto copy = std::make_shared<SendPropDefinition>(*def);
			copy->m_Table = table;
			if (copy->m_ArrayElement)
			{
				// Copying the definition copied only the pointer to its element. Without this
				// second copy, tables from two Build calls would share one element, and its
				// m_Table would name the later table.
				copy->m_ArrayElement = std::make_shared<SendPropDefinition>(*copy->m_ArrayElement);
				copy->m_ArrayElement->m_Table = table;
			}
			table->m_Properties.push_back(std::move(copy));
		}
		return table;
	}

	DataTablesBuilder& DataTablesBuilder::Table(const SendTableBuilder& table)
	{
		// Builds at once, so properties added to the SendTableBuilder afterwards are not seen. The
		// other overload keeps the caller's table object itself.
		return Table(table.Build());
	}

	DataTablesBuilder& DataTablesBuilder::Table(std::shared_ptr<SendTable> table)
	{
		m_Tables.push_back(std::move(table));
		return *this;
	}

	DataTablesBuilder& DataTablesBuilder::Class(uint16_t id, std::string className, std::string tableName)
	{
		m_Classes.push_back({ id, std::move(className), std::move(tableName) });
		return *this;
	}

	std::shared_ptr<DemoDataTablesCommand> DataTablesBuilder::Build(uint32_t tick) const
	{
		auto command = std::make_shared<DemoDataTablesCommand>();
		command->m_Tick = tick;
		// Copies the pointers only: the command, this builder and commands from other Build calls
		// share the same tables.
		command->m_SendTables = m_Tables;
		for (const ClassSpec& spec : m_Classes)
		{
			std::shared_ptr<SendTable> table;
			for (const auto& candidate : m_Tables)
			{
				if (candidate->m_Name == spec.m_TableName)
				{
					table = candidate;
					break;
				}
			}
			// Passes either the table found with an empty name, or a null table with the name that
			// was not found. If two tables have the same name, the one added first is taken.
			command->m_ServerClasses.push_back(std::make_shared<ServerClass>(spec.m_ID, spec.m_ClassName, table,
				table ? std::string() : spec.m_TableName));
		}
		return command;
	}

	std::shared_ptr<NetClassInfoMessage> MakeClassInfo(const std::vector<ClassInfoEntry>& entries)
	{
		auto message = std::make_shared<NetClassInfoMessage>();
		message->m_NumClasses = static_cast<uint32_t>(entries.size());
		message->m_Classes = entries;
		return message;
	}

	std::shared_ptr<NetClassInfoMessage> MakeOmittedClassInfo(uint32_t numClasses)
	{
		auto message = std::make_shared<NetClassInfoMessage>();
		// Announces a count with no entries behind it; m_Classes stays empty.
		message->m_NumClasses = numClasses;
		message->m_ClassesOmitted = true;
		return message;
	}
}
