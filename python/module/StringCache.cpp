#include "StringCache.h"

#include <cstring>
#include <functional>

namespace demomend::python
{
StringCache::StringCache(size_t capacity, bool intern) : m_Slots(capacity), m_Mask(capacity - 1), m_Intern(intern)
{
}

StringCache::~StringCache()
{
	for (Slot& slot : m_Slots)
		Py_XDECREF(slot.m_Text);
}

PyObject* StringCache::Get(std::string_view text)
{
	const uint64_t hash = std::hash<std::string_view>{}(text);
	for (size_t i = hash & m_Mask;; i = (i + 1) & m_Mask)
	{
		Slot& slot = m_Slots[i];
		if (!slot.m_Text)
		{
			PyObject* made = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
			// Only ASCII texts are kept: their characters are the UTF-8 bytes.
			if (!made || m_Used >= m_Slots.size() / 2 || !PyUnicode_IS_COMPACT_ASCII(made))
				return made;
			if (m_Intern)
				PyUnicode_InternInPlace(&made);
			slot.m_Hash = hash;
			slot.m_Text = made;
			++m_Used;
			Py_INCREF(made);
			return made;
		}
		if (slot.m_Hash == hash && static_cast<size_t>(PyUnicode_GET_LENGTH(slot.m_Text)) == text.size() &&
			std::memcmp(PyUnicode_DATA(slot.m_Text), text.data(), text.size()) == 0)
		{
			Py_INCREF(slot.m_Text);
			return slot.m_Text;
		}
	}
}
} // namespace demomend::python
