#pragma once

#include "bitio/IStreamElement.h"
#include "datatables/PropertyValue.h"
#include "datatables/SendPropFlags.h"
#include "datatables/SendPropType.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace demomend
{
class BitIOReader;
class BitIOWriter;
class SendTable;

// One property of a send table: its type, flags and the parameters of its
// value coding.
class SendPropDefinition : public IStreamElement
{
public:
	// A definition owned by `table`; `arrayElement` is the InsideArray
	// definition that stood right before it in the stream, if any.
	explicit SendPropDefinition(std::weak_ptr<SendTable> table = {},
		std::shared_ptr<SendPropDefinition> arrayElement = {});

	SendPropDefinition* CreateNew() const override;
	void ReadElement(BitIOReader& reader) override { Read(reader); }
	void WriteElement(BitIOWriter& writer) const override;
	// ReadElement, telling whether WriteElement gives back the bits read
	// (it does unless a stored bit count was replaced by an implied one).
	bool Read(BitIOReader& reader);

	// Decodes one value of this definition's type from `reader` into `value`
	// and returns whether the cell's value changed. Allocates only on the
	// first decode of a String or Array cell.
	bool DecodeValue(BitIOReader& reader, PropertyValue& value) const;

	// Prepares a cell for a baseline: strings (also those of an array of
	// strings) become empty and keep their buffers, any other array is
	// released, scalars keep their values.
	void ResetValue(PropertyValue& value) const;

	// The bit count as it stands in the stream: 0 where reading replaced a
	// stored 0 by the implied width of a NoScale float or normal vector.
	uint8_t GetStreamBitCount() const;

	bool HasFlag(SendPropFlags test) const { return demomend::HasFlag(m_Flags, test); }

	// What flattening and building codings read of every definition comes
	// first, within a few dozen bytes: those walks touch thousands of
	// definitions once each.
	SendPropType m_Type{};
	uint8_t m_BitCount = 255;
	SendPropFlags m_Flags{};
	uint32_t m_ArrayElements = 0xFFFFFFFF;
	float m_LowValue;
	float m_HighValue;
	std::shared_ptr<SendPropDefinition> m_ArrayElement;
	std::string m_Name;
	std::optional<std::string> m_ExcludeName;
	std::weak_ptr<SendTable> m_DataTable;
	std::weak_ptr<SendTable> m_Table;
};
} // namespace demomend
