/*
 * Reads and writes property definitions in their bit layout, and decodes or resets the cells that
 * belong to them. Type, name and flags come first because they decide what follows: a table name,
 * an element count, or a range with a bit count. Read may replace the stored bit count by an
 * implied width, and GetStreamBitCount undoes that for WriteElement. Cells are passed in by the
 * caller; the definition keeps no values.
 */
#include "datatables/SendPropDefinition.h"

#include "bitio/BitIOWriter.h"
#include "bitio/NotImplementedException.h"
#include "bitio/ParseException.h"
#include "common/PrintFlags.h"
#include "datatables/PropertyCoding.h"
#include "datatables/SendTable.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace demomend
{
namespace
{
	// A quiet NaN with the sign bit set. The range keeps it where Read finds none in the stream:
	// for data tables, excludes and arrays.
	const float InitialNaN = std::bit_cast<float>(uint32_t(0xFFC00000));

	// A name into `out`, whose storage is reused; traced under -P vars as a
	// named ReadString is.
	void ReadName(BitIOReader& reader, const char* field, std::string& out)
	{
		if (g_PrintVars) [[unlikely]]
		{
			out = reader.ReadString(field, BitIOReader::NoLimit);
			return;
		}
		out.clear();
		reader.ReadStringAppend(out, BitIOReader::NoLimit);
	}
}

SendPropDefinition::SendPropDefinition(std::weak_ptr<SendTable> table, std::shared_ptr<SendPropDefinition> arrayElement)
	: m_LowValue(InitialNaN), m_HighValue(InitialNaN), m_ArrayElement(std::move(arrayElement)), m_Table(std::move(table))
{
}

SendPropDefinition* SendPropDefinition::CreateNew() const
{
	return new SendPropDefinition(m_Table);
}

bool SendPropDefinition::Read(BitIOReader& reader)
{
	reader.Read("SendPropDefinition::m_Type", m_Type, 5);
	ReadName(reader, "SendPropDefinition::m_Name", m_Name);
	reader.Read("SendPropDefinition::m_Flags", m_Flags, 16);

	if (m_Type == SendPropType::Datatable)
		ReadName(reader, "SendPropDefinition::m_ExcludeName (DataTable)", m_ExcludeName.emplace());
	else if (HasFlag(SendPropFlags::Exclude))
		ReadName(reader, "SendPropDefinition::m_ExcludeName", m_ExcludeName.emplace());
	else if (m_Type == SendPropType::Array)
		reader.Read("SendPropDefinition::m_ArrayElements", m_ArrayElements, 10);
	else
	{
		reader.Read("SendPropDefinition::m_LowValue", m_LowValue, 32);
		reader.Read("SendPropDefinition::m_HighValue", m_HighValue, 32);
		reader.Read("SendPropDefinition::m_BitCount", m_BitCount, 7);
	}

	// A NoScale float is a raw 32-bit pattern and a NoScale normal vector
	// three of them, whatever bit count the stream gives.
	const uint8_t stored = m_BitCount;
	// The width goes by type and flags alone, so it is also set for an excluded NoScale float,
	// which has read no count.
	if (HasFlag(SendPropFlags::NoScale))
	{
		if (m_Type == SendPropType::Float)
			m_BitCount = 32;
		else if (m_Type == SendPropType::Vector && HasFlag(SendPropFlags::Normal))
			m_BitCount = 96;
	}
	// Writing gives such a definition a stored count of 0: the bits read
	// come back unless the stream stored another.
	const bool countRead = m_Type != SendPropType::Datatable && !HasFlag(SendPropFlags::Exclude) &&
		m_Type != SendPropType::Array;
	// A NoScale float stored with 12 bits gets 32 here and is written as 0, so the result is
	// false; stored with 0 it is true. Without countRead, an excluded one would compare 0 with the
	// initial 255 and wrongly report a difference.
	return !countRead || GetStreamBitCount() == stored;
}

uint8_t SendPropDefinition::GetStreamBitCount() const
{
	if (HasFlag(SendPropFlags::NoScale) &&
		(m_Type == SendPropType::Float || (m_Type == SendPropType::Vector && HasFlag(SendPropFlags::Normal))))
		return 0;
	return m_BitCount;
}

void SendPropDefinition::WriteElement(BitIOWriter& writer) const
{
	writer.Write(m_Type, 5);
	writer.WriteString(m_Name);
	writer.Write(m_Flags, 16);

	if (m_Type == SendPropType::Datatable)
	{
		// A linked table gives its present name, so a rename reaches the stream; the name that was
		// read serves only while no table is linked.
		if (const std::shared_ptr<SendTable> table = m_DataTable.lock())
			writer.WriteString(table->m_Name);
		else
			writer.WriteString(m_ExcludeName.value());
	}
	else if (HasFlag(SendPropFlags::Exclude))
		writer.WriteString(m_ExcludeName.value());
	else if (m_Type == SendPropType::Array)
		writer.Write(m_ArrayElements, 10);
	else
	{
		writer.Write(m_LowValue, 32);
		writer.Write(m_HighValue, 32);
		writer.Write(GetStreamBitCount(), 7);
	}
}

// Value codec -----------------------------------------------------------------

bool SendPropDefinition::DecodeValue(BitIOReader& reader, PropertyValue& value) const
{
	return PropertyCoding(*this).Decode(reader, value);
}

void SendPropDefinition::ResetValue(PropertyValue& value) const
{
	switch (value.GetStorage())
	{
	case PropertyValue::Storage::None:
		break;
	case PropertyValue::Storage::String:
		value.ClearString();
		break;
	case PropertyValue::Storage::Array:
		// Every cell is cleared, also those past the length: with room for 4 and a length of 2,
		// the last two may still hold older text that would show once the length grows again.
		if (m_ArrayElement && m_ArrayElement->m_Type == SendPropType::String)
		{
			for (PropertyValue& cell : value.GetArrayStorage())
				cell.ClearString();
			value.SetArrayLength(0);
		}
		else
			value.Release();
		break;
	}
}
} // namespace demomend
