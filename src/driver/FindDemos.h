#pragma once

#include <filesystem>
#include <vector>

namespace demomend
{
// Every file ending in ".dem" (in lower case) under the folder and its
// subfolders, in sorted path order. Folders named "repaired" (the tool's own
// outputs) are skipped, and links to folders are not followed. A folder that
// cannot be read raises a file-system error that names it.
std::vector<std::filesystem::path> FindDemos(const std::filesystem::path& folder);
} // namespace demomend
