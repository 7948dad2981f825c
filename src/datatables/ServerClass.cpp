/*
 * Builds a server class and picks the table name it reports.
 */
#include "datatables/ServerClass.h"

#include "datatables/SendTable.h"

namespace demomend
{
ServerClass::ServerClass(uint16_t classID, std::string className, std::shared_ptr<SendTable> dataTable,
	std::string dataTableName)
	: m_ClassID(classID), m_ClassName(std::move(className)), m_DataTable(std::move(dataTable)),
	  m_DataTableName(std::move(dataTableName))
{
}

const std::string& ServerClass::GetDataTableName() const
{
	// The reference points into the table or this object, so it must not outlive its owner.
	return m_DataTable ? m_DataTable->m_Name : m_DataTableName;
}
} // namespace demomend
