#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace demomend::python
{
// ASCII texts made into str once and handed out again: the names and short
// values that every record repeats. An open-addressing table of each text's
// hash and its str, whose own characters tell the texts apart; it takes no
// more than its capacity, beyond which texts are made each time.
class StringCache
{
public:
	// `capacity` is a power of two; the table is filled up to its half.
	explicit StringCache(size_t capacity, bool intern);
	~StringCache();
	StringCache(const StringCache&) = delete;
	StringCache& operator=(const StringCache&) = delete;

	static constexpr uint32_t NoSlot = UINT32_MAX;

	// A new reference to the str of the UTF-8 text, or nullptr with a Python
	// error set.
	PyObject* Get(std::string_view text)
	{
		uint32_t previous = NoSlot;
		return Get(text, previous);
	}
	// The same for texts that come in the same order again and again (the
	// members of an object): `previous` is the slot of the text before this
	// one (NoSlot for the first), and the text that followed it last time is
	// tried before any hashing. Set to this text's slot.
	PyObject* Get(std::string_view text, uint32_t& previous);

private:
	static bool Holds(PyObject* made, std::string_view text)
	{
		return static_cast<size_t>(PyUnicode_GET_LENGTH(made)) == text.size() &&
			std::memcmp(PyUnicode_DATA(made), text.data(), text.size()) == 0;
	}

	// Notes `slot` as the one after `previous`, and makes it the previous.
	void Follow(uint32_t& previous, size_t slot);

	struct Slot
	{
		uint64_t m_Hash = 0;
		PyObject* m_Text = nullptr;
		uint32_t m_Next = NoSlot; // the slot of the text that followed it last

	};
	std::vector<Slot> m_Slots;
	size_t m_Mask;
	size_t m_Used = 0;
	bool m_Intern;
};
} // namespace demomend::python
