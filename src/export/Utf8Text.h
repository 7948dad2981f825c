#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace demomend
{
// Bytes from a file as text that is always valid UTF-8: valid sequences are
// kept, and every byte that is not part of one becomes the character
// U+00XX of its value (two bytes of UTF-8), so that it can be told back.
// Returns `bytes` itself when it is valid already; otherwise the text made
// in `scratch`, which the result then refers to.
std::string_view ToValidUtf8(std::string_view bytes, std::string& scratch);

// The length of the valid UTF-8 sequence at the start of `bytes`, 0 if it
// does not start with one (or is empty).
size_t ValidUtf8SequenceLength(std::string_view bytes);
} // namespace demomend
