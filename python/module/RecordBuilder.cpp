/*
 * Builds Python objects from one JSON line as RapidJSON reports its parts. Build resets the state
 * of the line and parses; opening calls push a frame, Key leaves a pending name in it, and Add
 * puts each value where the top frame says. In flat records, props and keys push a frame that
 * writes into the root dict. Frames borrow their containers, so releasing the root frees
 * everything but the pending names. The caches and property counts live on between lines.
 */
#include "RecordBuilder.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <string>

namespace demomend::python
{
namespace
{
	// Sizes of the caches of names and short texts (a crafted demo may hold
	// any number of distinct ones, which are then made each time).
	constexpr size_t NameSlots = size_t(1) << 16;
	// StringCache fills at most half of its slots, here 8192. Slot counts must be powers of two,
	// since it masks hashes with the count less one.
	constexpr size_t TextSlots = size_t(1) << 14;
	constexpr size_t MaxCachedTextSize = 32;
	constexpr size_t MaxClasses = 1 << 14;

	constexpr char ComponentSuffixes[][3] = { "_x", "_y", "_z" };

	// The texts are valid UTF-8: the export writes nothing else.
	PyObject* MakeText(std::string_view text)
	{
		return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
	}
}

RecordBuilder::RecordBuilder(bool flat, VectorComponents vectors)
	: m_Flat(flat), m_Vectors(std::move(vectors)), m_Names(NameSlots, true), m_Texts(TextSlots, false)
{
	m_Stack.reserve(8);
}

RecordBuilder::~RecordBuilder() = default;

PyObject* RecordBuilder::Build(char* line, size_t size)
{
	m_Stack.clear();
	m_Root = nullptr;
	m_Merging.clear();
	m_Class.clear();
	m_PendingClass = false;
	m_PropsNext = false;
	m_PendingAction = false;
	m_SizeKey.clear();
	m_ClassProps = nullptr;

	line[size] = '\0';
	rapidjson::InsituStringStream stream(line);
	rapidjson::Reader reader;
	constexpr unsigned Flags = rapidjson::kParseInsituFlag | rapidjson::kParseFullPrecisionFlag |
		rapidjson::kParseStopWhenDoneFlag;
	const rapidjson::ParseResult result = reader.Parse<Flags>(stream, *this);
	// A failed parse leaves frames whose names still wait for a value.
	for (Frame& frame : m_Stack)
		Py_CLEAR(frame.m_Key);
	// The parser stops after the first value, so the position tells whether anything follows: for
	// "{} x" it stops at 2 of 4 and the line is refused. Trailing blanks are refused too.
	if (!result || !m_Stack.empty() || stream.Tell() != size)
	{
		Py_CLEAR(m_Root);
		// A handler that failed in Python ends the parse as well; its error is the real cause and
		// stays.
		if (!PyErr_Occurred())
		{
			PyErr_Format(PyExc_ValueError, "unreadable export line at character %zu: %s",
				result ? stream.Tell() : result.Offset(),
				!result ? rapidjson::GetParseError_En(result.Code()) : "text after the record");
		}
		return nullptr;
	}
	PyObject* record = m_Root;
	m_Root = nullptr;
	return record;
}

PyObject* RecordBuilder::Name(std::string_view text, uint32_t& previous)
{
	return m_Names.Get(text, previous);
}

PyObject* RecordBuilder::MergedName(std::string_view text, uint32_t& previous)
{
	PyObject* name = Name(text, previous);
	if (!name)
		return nullptr;
	// Looks in the whole record: with tick already there, tick in props becomes props.tick. The
	// longer name is not tested again, so a further duplicate replaces its value.
	const int held = PyDict_Contains(m_Root, name);
	if (held == 0)
		return name;
	Py_DECREF(name);
	if (held < 0)
		return nullptr;
	return Name(m_Merging + "." + std::string(text), previous);
}

PyObject* RecordBuilder::Text(std::string_view text)
{
	return text.size() > MaxCachedTextSize ? MakeText(text) : m_Texts.Get(text);
}

bool RecordBuilder::Add(PyObject* value)
{
	if (!value)
		return false;
	if (m_Stack.empty())
	{
		// The root keeps this reference; further down, the container takes its own and this one is
		// dropped.
		m_Root = value;
		return true;
	}
	Frame& frame = m_Stack.back();
	int failed = 0;
	switch (frame.m_Role)
	{
	case Role::Array:
		failed = PyList_Append(frame.m_Container, value);
		break;
	case Role::Vector:
	{
		// For origin the names are origin_x, origin_y and origin_z; a fourth element would be
		// origin_3.
		const std::string component = frame.m_Component < 3
			? frame.m_Name + ComponentSuffixes[frame.m_Component]
			: frame.m_Name + "_" + std::to_string(frame.m_Component);
		++frame.m_Component;
		PyObject* name = MergedName(component, frame.m_Previous);
		failed = name ? PyDict_SetItem(frame.m_Container, name, value) : -1;
		Py_XDECREF(name);
		break;
	}
	default:
		failed = PyDict_SetItem(frame.m_Container, frame.m_Key, value);
		Py_CLEAR(frame.m_Key);
		break;
	}
	Py_DECREF(value);
	return failed == 0;
}

bool RecordBuilder::Null()
{
	Py_INCREF(Py_None);
	return Add(Py_None);
}

bool RecordBuilder::Bool(bool value)
{
	return Add(PyBool_FromLong(value));
}

bool RecordBuilder::Int(int value)
{
	return Add(PyLong_FromLong(value));
}

bool RecordBuilder::Uint(unsigned value)
{
	return Add(PyLong_FromUnsignedLong(value));
}

bool RecordBuilder::Int64(int64_t value)
{
	return Add(PyLong_FromLongLong(value));
}

bool RecordBuilder::Uint64(uint64_t value)
{
	return Add(PyLong_FromUnsignedLongLong(value));
}

bool RecordBuilder::Double(double value)
{
	return Add(PyFloat_FromDouble(value));
}

bool RecordBuilder::String(const char* text, size_t size, bool)
{
	const std::string_view value(text, size);
	if (m_PendingClass)
	{
		m_Class.assign(value);
		m_PendingClass = false;
		// Class and action are joined by a zero byte. The class starts the key anew, so an action
		// counts only when it comes after the class.
		m_SizeKey.assign(value);
		m_SizeKey += '\0';
	}
	else if (m_PendingAction)
	{
		m_PendingAction = false;
		m_SizeKey.append(value);
	}
	return Add(Text(value));
}

bool RecordBuilder::StartObject()
{
	if (!m_Stack.empty() && m_Stack.back().m_Role == Role::Vector)
	{
		PyErr_SetString(PyExc_ValueError, "unreadable export line: an object inside a vector");
		return false;
	}
	if (m_Flat && m_Stack.size() == 1 && !m_Merging.empty())
	{
		m_Stack.push_back({ Role::Merged, m_Root });
		return true;
	}
	// A class's properties come in dicts of much the same size from record
	// to record: made that large at once rather than grown step by step.
	const bool props = m_Stack.size() == 1 && m_PropsNext;
	// At the limit, known keys keep their count and new ones get a plain dict. The pointer stays
	// good while the map grows, since unordered_map does not move its elements.
	if (props && (m_PropsSizes.size() < MaxClasses || m_PropsSizes.count(m_SizeKey)))
		m_ClassProps = &m_PropsSizes[m_SizeKey];
	PyObject* dict = props && m_ClassProps ? _PyDict_NewPresized(static_cast<Py_ssize_t>(*m_ClassProps)) : PyDict_New();
	if (!dict)
		return false;
	Py_INCREF(dict); // one for the parent, one while it is filled
	if (!Add(dict))
	{
		Py_DECREF(dict);
		return false;
	}
	m_Stack.push_back({ Role::Object, dict });
	m_Stack.back().m_Props = props;
	Py_DECREF(dict);
	return true;
}

bool RecordBuilder::Key(const char* text, size_t size, bool)
{
	Frame& frame = m_Stack.back();
	const std::string_view key(text, size);
	if (frame.m_Role == Role::Merged)
	{
		frame.m_Name.assign(key);
		frame.m_Key = MergedName(key, frame.m_Previous);
		return frame.m_Key != nullptr;
	}
	if (m_Stack.size() == 1)
	{
		m_PendingClass = key == "class";
		m_PendingAction = key == "action";
		m_PropsNext = key == "props";
	}
	// This only marks the container: if its value turns out to be no object, it is stored under
	// its own name like other members.
	if (m_Flat && m_Stack.size() == 1)
	{
		if (key == "props" || key == "keys")
			m_Merging.assign(key);
		else
			m_Merging.clear();
	}
	// The old pointer is overwritten without a release, so whatever handles a value must have
	// cleared the key by now.
	frame.m_Key = Name(key, frame.m_Previous);
	return frame.m_Key != nullptr;
}

bool RecordBuilder::EndObject(size_t members)
{
	const Role role = m_Stack.back().m_Role;
	if (m_Stack.back().m_Props && m_ClassProps)
		*m_ClassProps = static_cast<uint32_t>(members);
	Py_CLEAR(m_Stack.back().m_Key);
	m_Stack.pop_back();
	if (role == Role::Merged)
	{
		// The root's pending key ("props", "keys") is not put in.
		Py_CLEAR(m_Stack.back().m_Key);
		m_Merging.clear();
	}
	return true;
}

bool RecordBuilder::StartArray()
{
	if (!m_Stack.empty() && m_Stack.back().m_Role == Role::Merged && m_Vectors)
	{
		Frame& frame = m_Stack.back();
		// The class must come before props, as m_Class is empty until then. The answer only
		// decides whether to split: the names follow the elements that come, and an empty array
		// adds none.
		if (m_Vectors(m_Class, frame.m_Name) != 0)
		{
			Py_CLEAR(frame.m_Key);
			Frame vector{ Role::Vector, m_Root };
			// Copied before the push, which may move the frames and leave the reference dangling.
			vector.m_Name = frame.m_Name;
			m_Stack.push_back(std::move(vector));
			return true;
		}
	}
	if (!m_Stack.empty() && m_Stack.back().m_Role == Role::Vector)
	{
		PyErr_SetString(PyExc_ValueError, "unreadable export line: an array inside a vector");
		return false;
	}
	PyObject* list = PyList_New(0);
	if (!list)
		return false;
	Py_INCREF(list);
	if (!Add(list))
	{
		Py_DECREF(list);
		return false;
	}
	m_Stack.push_back({ Role::Array, list });
	Py_DECREF(list);
	return true;
}

bool RecordBuilder::EndArray(size_t)
{
	// Lists and vectors end alike, as neither frame holds a key.
	m_Stack.pop_back();
	return true;
}
} // namespace demomend::python
