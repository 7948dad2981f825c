#include "datatables/SendTable.h"

#include "bitio/MalformedDemo.h"
#include "bitio/Budget.h"

#include "bitio/BitIOWriter.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "datatables/PropertyFlattener.h"
#include "datatables/SendPropDefinition.h"

#include <stdexcept>
#include <string>

namespace demomend
{
namespace
{
	// A definition together with the InsideArray definitions chained before
	// it, as they stood in the stream.
	unsigned CountWithElements(const SendPropDefinition* def)
	{
		unsigned count = 0;
		for (; def; def = def->m_ArrayElement.get())
			++count;
		return count;
	}

	void WriteWithElements(const SendPropDefinition& def, BitIOWriter& writer)
	{
		if (def.m_ArrayElement)
			WriteWithElements(*def.m_ArrayElement, writer);
		def.WriteElement(writer);
	}
}

SendTable* SendTable::CreateNew() const
{
	return new SendTable();
}

bool SendTable::Read(BitIOReader& reader)
{
	if (g_PrintDemo && (g_PrintVars || g_PrintRaw))
		cc::Out << cc::Reset << cc::Magenta << reader.GetPosition().ToBits() << ' ' << cc::Yellow << cc::Bold
				<< "Reading SendTable..." << cc::ResetEndl;

	_unknown0 = reader.ReadBool("_unknown0");
	m_Name = reader.ReadString("m_Name", BitIOReader::NoLimit);
	const unsigned propertyCount = reader.Read<unsigned int>("propertyCount", 10);

	m_Properties.clear();
	m_Properties.reserve(propertyCount);
	m_TrailingElement.reset();
	const std::weak_ptr<SendTable> self = weak_from_this();
	// The table's definitions live in one block that each of them shares
	// (reserved whole: its elements must not move). An array's element
	// definition, which the array's definition holds, is made on its own:
	// in the block it would keep the block alive through the block itself.
	const auto block = std::make_shared<std::vector<SendPropDefinition>>();
	block->reserve(propertyCount);
	std::shared_ptr<SendPropDefinition> pending;
	bool asRead = true;
	for (unsigned i = 0; i < propertyCount; ++i)
	{
		// The definition, its shared control block and its slot of the list.
		DecodeBudgets::ChargeDecoded(sizeof(SendPropDefinition) + 16 + sizeof(std::shared_ptr<SendPropDefinition>));
		block->emplace_back(self, std::move(pending));
		pending.reset();
		SendPropDefinition& def = block->back();
		asRead &= def.Read(reader);
		if (def.HasFlag(SendPropFlags::InsideArray))
		{
			pending = std::make_shared<SendPropDefinition>(std::move(def));
			block->pop_back();
		}
		else
			m_Properties.push_back(std::shared_ptr<SendPropDefinition>(block, &def));
	}
	m_TrailingElement = std::move(pending);

	if (g_PrintDemo)
		cc::Out << cc::Reset << cc::Magenta << reader.GetPosition().ToBits() << ' ' << cc::Yellow
				<< "Finished reading SendTable " << cc::Visible{ m_Name } << "." << cc::ResetEndl;
	return asRead;
}

void SendTable::WriteElement(BitIOWriter& writer) const
{
	writer.Write(_unknown0, 1);
	writer.WriteString(m_Name);

	unsigned count = CountWithElements(m_TrailingElement.get());
	for (const auto& def : m_Properties)
		count += CountWithElements(def.get());
	if (count > MaxProperties)
		throw MalformedDemo("SendTable " + m_Name + " has " + std::to_string(count) +
			" property definitions, more than the 1023 its count field holds");
	writer.Write(count, 10);

	for (const auto& def : m_Properties)
		WriteWithElements(*def, writer);
	if (m_TrailingElement)
		WriteWithElements(*m_TrailingElement, writer);
}

std::shared_ptr<const SendTable::FlatCodings> SendTable::GetFlatCodings() const
{
	if (m_FlatCodings && m_FlatCodings->m_Definitions.size() == m_FlatProperties.size())
		return m_FlatCodings;

	// The flat codings in order, then those of the array elements, which
	// the arrays find by their offset.
	auto flat = std::make_shared<FlatCodings>();
	for (const auto& definition : m_Properties)
	{
		// One owner for each run of definitions that share one (a table
		// read from a stream has one block for all of them).
		if (flat->m_Owners.empty() || flat->m_Owners.back().owner_before(definition) ||
			definition.owner_before(flat->m_Owners.back()))
			flat->m_Owners.push_back(definition);
	}
	for (const FlatReference& reference : m_FlatReferences)
		flat->m_Owners.push_back(reference.m_Datatable);
	flat->m_Definitions = m_FlatProperties;

	// Each array with an element coding adds one after the flat ones: the
	// list is made at its length, and each definition is read in one go.
	const size_t count = m_FlatProperties.size();
	size_t elements = 0;
	for (size_t i = 0; i < count; ++i)
	{
		// The definitions lie apart: the loads of a few ahead start early.
		if (i + 4 < count)
			__builtin_prefetch(m_FlatProperties[i + 4].get());
		const SendPropDefinition* definition = m_FlatProperties[i].get();
		const SendPropDefinition* element = definition->m_ArrayElement.get();
		elements += definition->m_Type == SendPropType::Array && element && element->m_Type != SendPropType::Array;
	}
	std::vector<PropertyCoding>& codings = flat->m_Codings;
	codings.reserve(count + elements);
	flat->m_Packed.reserve(count);
	for (size_t i = 0; i < count; ++i)
	{
		const SendPropDefinition& definition = *m_FlatProperties[i];
		const PropertyCoding& coding = codings.emplace_back(definition);
		flat->m_Packed.emplace_back(coding);
		if (definition.m_Type == SendPropType::String)
		{
			flat->m_OwningProperties.push_back(static_cast<uint32_t>(i));
			flat->m_ValueStorageBytes += PropertyValue::StringCapacity;
		}
		else if (definition.m_Type == SendPropType::Array)
		{
			flat->m_OwningProperties.push_back(static_cast<uint32_t>(i));
			if (const SendPropDefinition* element = definition.m_ArrayElement.get())
			{
				const uint64_t cells = definition.m_ArrayElements;
				flat->m_ValueStorageBytes += cells * sizeof(PropertyValue);
				if (element->m_Type == SendPropType::String)
					flat->m_ValueStorageBytes += cells * PropertyValue::StringCapacity;
			}
		}
	}
	for (size_t i = 0; i < count && elements != 0; ++i)
	{
		const SendPropDefinition& definition = *m_FlatProperties[i];
		const SendPropDefinition* element = definition.m_ArrayElement.get();
		if (definition.m_Type != SendPropType::Array || !element || element->m_Type == SendPropType::Array)
			continue; // decoding reports what is wrong
		codings[i].m_ElementOffset = static_cast<int32_t>(codings.size() - i);
		codings.emplace_back(*element);
	}
	m_FlatCodings = std::move(flat);
	return m_FlatCodings;
}

void SendTable::ResetFlatCodings()
{
	m_FlatCodings.reset();
	m_UniqueNames.reset();
}

const SendTable::UniqueNames& SendTable::GetUniqueNames(Budget* budget) const
{
	if (!m_UniqueNames || m_UniqueNames->m_Names.size() != m_FlatProperties.size())
		m_UniqueNames = std::make_unique<const UniqueNames>(PropertyFlattener::NameProperties(*this, budget));
	return *m_UniqueNames;
}

void SendTable::AppendNameParts(
	size_t index, std::vector<std::string_view>& parts, std::string& number, Budget* budget) const
{
	const UniqueNames& names = GetUniqueNames(budget);
	if (index >= names.m_Names.size())
		return;
	PropertyFlattener::AppendNameParts(*this, names, index, parts, number);
}

std::string SendTable::GetUniqueName(size_t index, Budget* budget) const
{
	std::vector<std::string_view> parts;
	std::string number;
	AppendNameParts(index, parts, number, budget);
	std::string name;
	for (std::string_view part : parts)
		name += part;
	return name;
}
} // namespace demomend
