#pragma once

#include "bitio/IStreamElement.h"
#include "datatables/PropertyCoding.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace demomend
{
class BitIOReader;
class BitIOWriter;
class Budget;
class SendPropDefinition;

// The networked properties of one kind of game object. Tables are created
// under shared ownership (their definitions refer back to them weakly).
class SendTable : public IStreamElement, public std::enable_shared_from_this<SendTable>
{
public:
	// The most definitions (element definitions included) a table can hold.
	static constexpr unsigned MaxProperties = 1023;

	SendTable* CreateNew() const override;
	void ReadElement(BitIOReader& reader) override { Read(reader); }
	void WriteElement(BitIOWriter& writer) const override;
	// ReadElement, telling whether WriteElement gives back the bits read
	// (SendPropDefinition::Read for each definition).
	bool Read(BitIOReader& reader);

	bool _unknown0 = false;
	std::string m_Name;
	// Stream order, without the InsideArray element definitions: those hang
	// off the definition that follows them.
	std::vector<std::shared_ptr<SendPropDefinition>> m_Properties;
	// An InsideArray definition that ended the table with nothing after it
	// to take it; kept so that writing reproduces the table.
	std::shared_ptr<SendPropDefinition> m_TrailingElement;

	// Filled by flattening (PropertyFlattener). The flat list views its
	// definitions without owning them (no reference count for each): the
	// table owns its own, and each of m_FlatReferences the table it refers
	// to, which owns its own.
	std::vector<std::shared_ptr<SendPropDefinition>> m_Excludes;
	std::vector<std::shared_ptr<SendPropDefinition>> m_FlatProperties;
	// A data table property the flattening followed, below the reference it
	// was met under (its index in m_FlatReferences, or NoReference at the
	// table itself). m_Datatable owns the table the property refers to.
	struct FlatReference
	{
		uint32_t m_Parent;
		std::shared_ptr<const SendPropDefinition> m_Datatable;
	};
	static constexpr uint32_t NoReference = UINT32_MAX;
	std::vector<FlatReference> m_FlatReferences;
	// For each flat property, the reference it was reached through.
	std::vector<uint32_t> m_FlatPaths;

	// The names of the flat properties, unique among them, kept in parts
	// (PropertyFlattener::NameProperties): a table reached through many
	// references would repeat long names many times over as whole texts.
	struct UniqueNames
	{
		enum class Form : uint8_t
		{
			Owner, // the owning table's name, a dot, the property's name
			Path,  // the names of the references that lead to it, each with a dot, then its name
		};
		struct Name
		{
			Form m_Form;
			// Owner: an index into m_Owners; Path: one into the table's
			// m_FlatReferences, or NoReference for none.
			uint32_t m_Prefix;
			// 0, or the number after a "#" that a name the data repeats gets.
			uint32_t m_Number;
		};
		std::vector<std::string> m_Owners;
		std::vector<Name> m_Names;
	};

	// Made on the first call and kept until the table is flattened again;
	// what they take is charged to `budget` first, when one is given.
	const UniqueNames& GetUniqueNames(Budget* budget = nullptr) const;

	// The parts of the name of flat property `index`, appended to `parts` in
	// order; the text of its number goes to `number`, which the parts then
	// refer to. Nothing for an index outside the list.
	void AppendNameParts(size_t index, std::vector<std::string_view>& parts, std::string& number,
		Budget* budget = nullptr) const;

	// The name of flat property `index` as one text, made for this call; an
	// index outside the list gives an empty name.
	std::string GetUniqueName(size_t index, Budget* budget = nullptr) const;

	// What entities decode their properties with: the flat definitions and
	// their codings in the same order, followed by the codings of array
	// elements. It owns the definitions, so that an entity can hold each
	// of its definitions through it (all on one reference count).
	struct FlatCodings
	{
		// What owns the definitions: the blocks of the table's own and the
		// references of its flat list, which hold the tables they refer to.
		std::vector<std::shared_ptr<const void>> m_Owners;
		std::vector<std::shared_ptr<SendPropDefinition>> m_Definitions;
		std::vector<PropertyCoding> m_Codings;
		// The flat properties' codings again, packed for the entities' delta
		// loop, which leaves to m_Codings what these do not hold.
		std::vector<PackedCoding> m_Packed;
		// The most the values of an entity's properties take beyond the
		// values themselves once decoded: the buffers of strings and the
		// cells of arrays (with their strings), made on first decode.
		uint64_t m_ValueStorageBytes = 0;
		// The flat properties whose value cells can own storage (strings
		// and arrays), in order: every other cell is plain bytes, copied
		// and kept as such.
		std::vector<uint32_t> m_OwningProperties;
	};

	// Built on first use from m_FlatProperties; flattening drops it, so that
	// it is built anew for the new list. What is handed out never changes.
	std::shared_ptr<const FlatCodings> GetFlatCodings() const;
	void ResetFlatCodings();

private:
	mutable std::shared_ptr<const FlatCodings> m_FlatCodings;
	mutable std::unique_ptr<const UniqueNames> m_UniqueNames;
};
} // namespace demomend
