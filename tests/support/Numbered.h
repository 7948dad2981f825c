#pragma once

#include <cstddef>
#include <string>

// A name followed by a number, built by appending (the concatenation
// operators draw a false -Wrestrict warning from g++ 12 here).
inline std::string Numbered(const char* name, size_t number)
{
	std::string text(name);
	text += std::to_string(number);
	return text;
}
