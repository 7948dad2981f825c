#include "driver/Utf8Path.h"

namespace demomend
{
std::filesystem::path PathFromUtf8(std::string_view text)
{
	// char8_t text is UTF-8 by definition on every platform; plain char text
	// would be taken in the platform's narrow encoding.
	return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const std::filesystem::path& path)
{
	const std::u8string text = path.u8string();
	return std::string(text.begin(), text.end());
}
} // namespace demomend
