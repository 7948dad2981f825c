#pragma once

#include <cstddef>
#include <cstdint>

namespace demomend
{
// The name of a value type as it appears in the bit reader's error messages.
// Enumerations that are read with BitIOReader::Read specialise it next to
// their definition with DEMOMEND_BITIO_TYPENAME.
template<typename T>
struct BitIOTypeName;

#define DEMOMEND_BITIO_TYPENAME(type, text)                                                        \
	template<>                                                                                     \
	struct BitIOTypeName<type>                                                                     \
	{                                                                                              \
		static constexpr const char* Name = text;                                                  \
	}

DEMOMEND_BITIO_TYPENAME(unsigned char, "unsigned char");
DEMOMEND_BITIO_TYPENAME(char, "char");
DEMOMEND_BITIO_TYPENAME(unsigned short, "unsigned short");
DEMOMEND_BITIO_TYPENAME(short, "short");
DEMOMEND_BITIO_TYPENAME(unsigned int, "unsigned int");
DEMOMEND_BITIO_TYPENAME(int, "int");
DEMOMEND_BITIO_TYPENAME(uint64_t, "unsigned __int64");
DEMOMEND_BITIO_TYPENAME(float, "float");
DEMOMEND_BITIO_TYPENAME(std::byte, "enum std::byte");
} // namespace demomend
