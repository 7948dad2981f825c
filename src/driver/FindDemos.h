#pragma once

#include <filesystem>
#include <vector>

// Whether the name ends in ".dem", or for a list file in ".txt", in any case
// (".DEM", ".Txt"). Only ASCII letters are folded.
bool IsDemoFileName(const std::filesystem::path& path);
bool IsListFile(const std::filesystem::path& path);

// Every file ending in ".dem" (in any case) under the folder and its
// subfolders, in sorted path order. Folders named "repaired" (the tool's own
// outputs) are skipped, and so is `outputFolder` (that of -O) where it lies
// below; links to folders are not followed. A folder that cannot be read
// raises a file-system error that names it.
std::vector<std::filesystem::path> FindDemos(
	const std::filesystem::path& folder, const std::filesystem::path& outputFolder = {});
