#include "datatables/SendPropDefinition.h"

#include "bitio/BitIOWriter.h"
#include "bitio/NotImplementedException.h"
#include "bitio/ParseException.h"
#include "datatables/SendTable.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace
{
	const float InitialNaN = std::bit_cast<float>(uint32_t(0xFFC00000));

	constexpr unsigned MaxStringLength = 511; // 9-bit length field
}

SendPropDefinition::SendPropDefinition(std::weak_ptr<SendTable> table, std::shared_ptr<SendPropDefinition> arrayElement)
	: m_ArrayElement(std::move(arrayElement)), m_LowValue(InitialNaN), m_HighValue(InitialNaN), m_Table(std::move(table))
{
}

SendPropDefinition* SendPropDefinition::CreateNew() const
{
	return new SendPropDefinition(m_Table);
}

void SendPropDefinition::ReadElement(BitIOReader& reader)
{
	reader.Read("SendPropDefinition::m_Type", m_Type, 5);
	m_Name = reader.ReadString("SendPropDefinition::m_Name", BitIOReader::NoLimit);
	reader.Read("SendPropDefinition::m_Flags", m_Flags, 16);

	if (m_Type == SendPropType::Datatable)
		m_ExcludeName = reader.ReadString("SendPropDefinition::m_ExcludeName (DataTable)", BitIOReader::NoLimit);
	else if (HasFlag(SendPropFlags::Exclude))
		m_ExcludeName = reader.ReadString("SendPropDefinition::m_ExcludeName", BitIOReader::NoLimit);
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
	if (HasFlag(SendPropFlags::NoScale))
	{
		if (m_Type == SendPropType::Float)
			m_BitCount = 32;
		else if (m_Type == SendPropType::Vector && HasFlag(SendPropFlags::Normal))
			m_BitCount = 96;
	}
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
	switch (m_Type)
	{
	case SendPropType::Int:
	{
		const int32_t v = DecodeInt(reader);
		const bool changed = value.GetStorage() != PropertyValue::Storage::None || value.GetInt() != v;
		value.SetInt(v);
		return changed;
	}
	case SendPropType::Float:
	{
		const float v = DecodeFloat(reader);
		// != is also true when either side is NaN
		const bool changed = value.GetStorage() != PropertyValue::Storage::None || value.GetFloat() != v;
		value.SetFloat(v);
		return changed;
	}
	case SendPropType::Vector:
	{
		bool changed = value.GetStorage() != PropertyValue::Storage::None;
		const float x = DecodeFloat(reader);
		changed |= value.GetComponent(0) != x;
		value.SetComponent(0, x);
		const float y = DecodeFloat(reader);
		changed |= value.GetComponent(1) != y;
		value.SetComponent(1, y);

		float z;
		if (!HasFlag(SendPropFlags::Normal))
			z = DecodeFloat(reader);
		else
		{
			// Kept as separate single-precision steps so that nothing is
			// fused or widened: z = sqrt(1 - (x*x + y*y)), NaN above 1.
			const float xx = x * x;
			const float yy = y * y;
			const float sum = xx + yy;
			const float rest = 1.0f - sum;
			z = std::sqrt(rest);
			unsigned char negative;
			reader.Read(negative, 1);
			if (negative)
				z = -z;
		}
		changed |= value.GetComponent(2) != z;
		value.SetComponent(2, z);
		return changed;
	}
	case SendPropType::VectorXY:
	{
		bool changed = value.GetStorage() != PropertyValue::Storage::None;
		const float x = DecodeFloat(reader);
		changed |= value.GetComponent(0) != x;
		value.SetComponent(0, x);
		const float y = DecodeFloat(reader);
		changed |= value.GetComponent(1) != y;
		value.SetComponent(1, y);
		return changed;
	}
	case SendPropType::String:
		return DecodeString(reader, value);
	case SendPropType::Array:
		return DecodeArray(reader, value);
	default:
		throw std::runtime_error("Unexpected SendPropType during decoding");
	}
}

int32_t SendPropDefinition::DecodeInt(BitIOReader& reader) const
{
	if (HasFlag(SendPropFlags::VarInt))
		return static_cast<int32_t>(reader.ReadVarInt32());

	if (m_BitCount > 32) [[unlikely]]
		throw ParseException("Integer property " + m_Name + " has a bit count of " + std::to_string(m_BitCount) +
			", more than 32");
	// Not sign-extended: signed and unsigned properties read alike and differ
	// only in the message of a read past the end.
	const char* typeName = HasFlag(SendPropFlags::Unsigned) ? BitIOTypeName<unsigned int>::Name
															: BitIOTypeName<int>::Name;
	return static_cast<int32_t>(static_cast<uint32_t>(reader.ReadUBits(m_BitCount, typeName)));
}

float SendPropDefinition::DecodeFloat(BitIOReader& reader) const
{
	const uint32_t flags = static_cast<uint32_t>(m_Flags);
	if (flags & uint32_t(SendPropFlags::Coord))
		return reader.ReadBitCoord();
	if (flags & uint32_t(SendPropFlags::CoordMPLowPrecision))
		return reader.ReadBitCoordMPLowPrecision();
	if (flags & uint32_t(SendPropFlags::CoordMP))
		return reader.ReadBitCoordMP();
	if (flags & uint32_t(SendPropFlags::CoordMPIntegral))
		return reader.ReadBitCoordMPIntegral();
	if (flags & uint32_t(SendPropFlags::NoScale))
	{
		float raw;
		reader.Read(raw, 32);
		return raw;
	}
	if (flags & uint32_t(SendPropFlags::Normal))
		return reader.ReadBitNormal();

	// Quantised: r / (2^n - 1) in double, rounded to float, then scaled into
	// [low, high] in single precision: difference, product, sum.
	if (m_BitCount == 0 || m_BitCount >= 32) [[unlikely]]
		throw ParseException("Quantised float property " + m_Name + " has a bit count of " +
			std::to_string(m_BitCount) + ", outside 1 to 31");
	const uint32_t raw = static_cast<uint32_t>(reader.ReadUBits(m_BitCount));
	const uint32_t divisor = (uint32_t(1) << m_BitCount) - 1;
	const float fraction = static_cast<float>(double(raw) / double(divisor));
	const float range = m_HighValue - m_LowValue;
	const float scaled = fraction * range;
	return scaled + m_LowValue;
}

bool SendPropDefinition::DecodeString(BitIOReader& reader, PropertyValue& value) const
{
	unsigned short length;
	reader.Read(length, 9);

	char text[MaxStringLength + 1];
	reader.ReadBytes(text, length);
	text[length] = 0;

	bool created;
	char* buffer = value.EnsureString(created);
	const bool changed = created || std::strcmp(buffer, text) != 0;
	// Bytes after the terminator keep whatever they held.
	std::memcpy(buffer, text, size_t(length) + 1);
	return changed;
}

bool SendPropDefinition::DecodeArray(BitIOReader& reader, PropertyValue& value) const
{
	const SendPropDefinition* element = m_ArrayElement.get();
	if (!element) [[unlikely]]
		throw ParseException("Array property " + m_Name + " has no element definition");
	if (element->m_Type == SendPropType::Array) [[unlikely]]
		throw ParseException("Array property " + m_Name + " has arrays as its elements");

	const uint8_t countBits = static_cast<uint8_t>(std::bit_width(m_ArrayElements));
	const uint64_t count = reader.ReadUBits(countBits, BitIOTypeName<unsigned short>::Name);
	if (count > m_ArrayElements) [[unlikely]]
		throw ParseException("Array property " + m_Name + " has " + std::to_string(count) +
			" elements, more than its maximum of " + std::to_string(m_ArrayElements));

	bool changed;
	const std::span<PropertyValue> cells = value.EnsureArray(m_ArrayElements, changed);
	for (uint64_t i = 0; i < count; ++i)
		changed |= element->DecodeValue(reader, cells[i]);
	return changed;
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
		if (m_ArrayElement && m_ArrayElement->m_Type == SendPropType::String)
		{
			for (PropertyValue& cell : value.GetArray())
				cell.ClearString();
		}
		else
			value.Release();
		break;
	}
}
