#pragma once

namespace demomend
{
// Origins of BitIOReader::Seek.
enum class Seek
{
	Set = 0,   // absolute position in the buffer
	Cur = 1,   // relative to the current position
	End = 2,   // back from the end of the range
	Start = 3, // forward from the start of the range
};
} // namespace demomend
