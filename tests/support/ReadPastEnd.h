#pragma once

#include <string>

// The messages of a fixed-width read or peek past the end of a reader, for a
// value type as the messages name it ("unsigned int", "enum DemoCommandType").
inline std::string ReadPastEndMessage(const std::string& type)
{
	return "void __cdecl BitIOReader::Read<" + type + ",void>(" + type +
		" &,unsigned char): Attempted to read beyond the end";
}

inline std::string PeekPastEndMessage(const std::string& type)
{
	return "void __cdecl BitIOReader::Peek<" + type + ",void>(" + type +
		" &,const class BitPosition &,unsigned char) const: Attempted to peek beyond the end";
}
