/*
 * Hands out new references to Python strings, making repeated ASCII texts once while there is
 * room. Each slot remembers which slot was asked for after it, so names that come in the usual
 * order are found without hashing; others go through the hash table. Entries stay until the cache
 * goes.
 */
#include "StringCache.h"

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

PyObject* StringCache::Get(std::string_view text, uint32_t& previous)
{
	if (previous != NoSlot)
	{
		const uint32_t next = m_Slots[previous].m_Next;
		if (next != NoSlot && Holds(m_Slots[next].m_Text, text))
		{
			previous = next;
			Py_INCREF(m_Slots[next].m_Text);
			return m_Slots[next].m_Text;
		}
	}
	const uint64_t hash = std::hash<std::string_view>{}(text);
	for (size_t i = hash & m_Mask;; i = (i + 1) & m_Mask)
	{
		Slot& slot = m_Slots[i];
		// At least half of the slots stay empty, so the probe ends here for a text not held.
		if (!slot.m_Text)
		{
			PyObject* made = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
			// Only ASCII texts are kept: their characters are the UTF-8 bytes.
			if (!made || m_Used >= m_Slots.size() / 2 || !PyUnicode_IS_COMPACT_ASCII(made))
			{
				// A text that is not kept breaks the chain, so the next lookup goes by hash.
				previous = NoSlot;
				return made;
			}
			if (m_Intern)
				PyUnicode_InternInPlace(&made);
			slot.m_Hash = hash;
			slot.m_Text = made;
			++m_Used;
			Py_INCREF(made);
			Follow(previous, i);
			return made;
		}
		if (slot.m_Hash == hash && Holds(slot.m_Text, text))
		{
			Py_INCREF(slot.m_Text);
			Follow(previous, i);
			return slot.m_Text;
		}
	}
}
void StringCache::Follow(uint32_t& previous, size_t slot)
{
	if (previous != NoSlot)
		m_Slots[previous].m_Next = static_cast<uint32_t>(slot);
	previous = static_cast<uint32_t>(slot);
}
} // namespace demomend::python
