#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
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

	// A new reference to the str of the UTF-8 text, or nullptr with a Python
	// error set.
	PyObject* Get(std::string_view text);

private:
	struct Slot
	{
		uint64_t m_Hash = 0;
		PyObject* m_Text = nullptr;
	};
	std::vector<Slot> m_Slots;
	size_t m_Mask;
	size_t m_Used = 0;
	bool m_Intern;
};
} // namespace demomend::python
