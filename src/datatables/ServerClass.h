#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace demomend
{
class SendTable;

// A class of game objects: its id, its name and the send table that describes
// its properties.
class ServerClass
{
public:
	ServerClass() = default;
	ServerClass(uint16_t classID, std::string className, std::shared_ptr<SendTable> dataTable,
		std::string dataTableName = {});

	// The name of the class's send table: that of m_DataTable, or, when no
	// table had the stored name, the stored name itself.
	const std::string& GetDataTableName() const;

	uint16_t m_ClassID = 0;
	std::string m_ClassName;
	std::shared_ptr<SendTable> m_DataTable;
	// The data table name as stored; used only when it named no table.
	std::string m_DataTableName;
};
} // namespace demomend
