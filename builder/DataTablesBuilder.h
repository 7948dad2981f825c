#pragma once

#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "demo/DemoDataTablesCommand.h"
#include "net/NetClassInfoMessage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace demomend;

// Describes send tables, data tables commands and class info messages for
// test demos. What it builds is written with the library's own WriteElement.
namespace demobuilder
{
	// A stand-alone definition, for array elements or hand-made tables.
	std::shared_ptr<SendPropDefinition> MakeProp(SendPropType type, std::string name,
		SendPropFlags flags = SendPropFlags::None, uint8_t bitCount = 0, float low = 0.0f, float high = 0.0f);

	class SendTableBuilder
	{
	public:
		explicit SendTableBuilder(std::string name, bool unknown0 = false);

		SendTableBuilder& Int(std::string name, uint8_t bits, SendPropFlags flags = SendPropFlags::None);
		SendTableBuilder& Float(std::string name, uint8_t bits, float low, float high,
			SendPropFlags flags = SendPropFlags::None);
		SendTableBuilder& Vector(std::string name, uint8_t bits, float low, float high,
			SendPropFlags flags = SendPropFlags::None);
		SendTableBuilder& VectorXY(std::string name, uint8_t bits, float low, float high,
			SendPropFlags flags = SendPropFlags::None);
		SendTableBuilder& String(std::string name, SendPropFlags flags = SendPropFlags::None);
		// An array of at most maxElements values coded as `element` (which
		// gets InsideArray and is written right before the array).
		SendTableBuilder& Array(std::string name, uint32_t maxElements, std::shared_ptr<SendPropDefinition> element,
			SendPropFlags flags = SendPropFlags::None);
		// A reference to the table named tableName.
		SendTableBuilder& DataTable(std::string name, std::string tableName, SendPropFlags flags = SendPropFlags::None);
		// Removes property `name` of table `tableName` from the flattening.
		SendTableBuilder& Exclude(std::string name, std::string tableName);
		SendTableBuilder& Add(std::shared_ptr<SendPropDefinition> def);

		// A new table holding the definitions, owned by it.
		std::shared_ptr<SendTable> Build() const;

	private:
		bool m_Unknown0;
		std::string m_Name;
		std::vector<std::shared_ptr<SendPropDefinition>> m_Properties;
	};

	class DataTablesBuilder
	{
	public:
		DataTablesBuilder& Table(const SendTableBuilder& table);
		DataTablesBuilder& Table(std::shared_ptr<SendTable> table);
		// A class bound to the first table named tableName (or to none, the
		// name then kept with the class).
		DataTablesBuilder& Class(uint16_t id, std::string className, std::string tableName);

		// A command holding the tables and classes as objects. Data table
		// references are not linked: writing takes their names.
		std::shared_ptr<DemoDataTablesCommand> Build(uint32_t tick = 0) const;

	private:
		std::vector<std::shared_ptr<SendTable>> m_Tables;
		struct ClassSpec
		{
			uint16_t m_ID;
			std::string m_ClassName;
			std::string m_TableName;
		};
		std::vector<ClassSpec> m_Classes;
	};

	// A svc_ClassInfo message announcing the entries (m_NumClasses is their
	// count), or an omitted list announcing numClasses.
	std::shared_ptr<NetClassInfoMessage> MakeClassInfo(const std::vector<ClassInfoEntry>& entries);
	std::shared_ptr<NetClassInfoMessage> MakeOmittedClassInfo(uint32_t numClasses);
}
