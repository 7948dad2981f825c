#pragma once

#include <string>
#include <string_view>

namespace demomend
{
namespace cc
{
	// Copies the text without its escape sequences: every run from ESC up to
	// and including the next 'm' is left out; an escape that is not ended
	// before the end of the text is left out as well.
	std::string StripEscapes(std::string_view text);
}
} // namespace demomend
