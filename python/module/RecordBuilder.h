#pragma once

#include "StringCache.h"

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace demomend::python
{
// Turns one line of the JSON Lines export into Python objects, as json.loads
// would: objects become dicts, arrays lists, numbers int or float (a float by
// its nearest double, as Python reads it), strings str. Read with RapidJSON's
// SAX reader straight into the objects, without a document in between.
//
// Flat records, for tables: the members of an entity's or temp entity's
// "props" and of a game event's "keys" become members of the record itself,
// and a vector property one member per component ("name_x", "name_y" and
// for three components "name_z"); a member whose name the record holds
// already is put in as "props.name" or "keys.name".
class RecordBuilder
{
public:
	// How many components a property of a class is a vector of (2 or 3), or
	// 0 for one that is no vector. Asked for flat records only.
	using VectorComponents = std::function<unsigned(std::string_view className, std::string_view property)>;

	explicit RecordBuilder(bool flat, VectorComponents vectors = {});
	~RecordBuilder();
	RecordBuilder(const RecordBuilder&) = delete;
	RecordBuilder& operator=(const RecordBuilder&) = delete;

	// The record of the JSON text in line[0, size), which is changed
	// (strings are decoded in place); line[size] must be writable. A new
	// reference, or nullptr with a Python error set.
	PyObject* Build(char* line, size_t size);

	// The RapidJSON handler's calls.
	bool Null();
	bool Bool(bool value);
	bool Int(int value);
	bool Uint(unsigned value);
	bool Int64(int64_t value);
	bool Uint64(uint64_t value);
	bool Double(double value);
	bool RawNumber(const char*, size_t, bool) { return false; }
	bool String(const char* text, size_t size, bool copy);
	bool StartObject();
	bool Key(const char* text, size_t size, bool copy);
	bool EndObject(size_t members);
	bool StartArray();
	bool EndArray(size_t elements);

private:
	enum class Role : uint8_t
	{
		Object,  // a dict of its own
		Array,   // a list
		Merged,  // members go into the record (flat: props, keys)
		Vector,  // components go into the record as name_x, name_y, name_z
	};

	struct Frame
	{
		Frame(Role role, PyObject* container) : m_Role(role), m_Container(container) {}

		Role m_Role;
		PyObject* m_Container; // borrowed: held by its parent or by m_Root
		PyObject* m_Key = nullptr; // the pending member's name (owned)
		unsigned m_Component = 0;
		bool m_Props = false; // the record's "props"
		uint32_t m_Previous = StringCache::NoSlot; // the slot of the last member's name
		std::string m_Name; // Vector: the property's name
	};

	// Adds the value (a new reference, which it takes) where it belongs;
	// false when Python failed.
	bool Add(PyObject* value);
	// A name as a str: member names repeat from record to record and are
	// made once.
	PyObject* Name(std::string_view text, uint32_t& previous);
	// A member of a merged container: the name as it is, or with the
	// container's name in front if the record holds it already.
	PyObject* MergedName(std::string_view text, uint32_t& previous);
	PyObject* Text(std::string_view text);

	bool m_Flat;
	VectorComponents m_Vectors;
	std::vector<Frame> m_Stack;
	PyObject* m_Root = nullptr;
	// Flat records: the container being merged, the record's class.
	std::string m_Merging;
	std::string m_Class;
	bool m_PendingClass = false;
	bool m_PropsNext = false;
	bool m_PendingAction = false;
	// How many properties the last record of the class and action held.
	std::string m_SizeKey;
	std::unordered_map<std::string, uint32_t> m_PropsSizes;
	uint32_t* m_ClassProps = nullptr;

	// Member names repeat from record to record; so do short texts (kinds,
	// classes, actions, table names).
	StringCache m_Names;
	StringCache m_Texts;
};
} // namespace demomend::python
