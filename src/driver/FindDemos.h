#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <vector>

namespace demomend
{
// Whether the name ends in ".dem", or for a list file in ".txt", in any case
// (".DEM", ".Txt"). Only ASCII letters are folded.
bool IsDemoFileName(const std::filesystem::path& path);
bool IsListFile(const std::filesystem::path& path);

// What a folder of demos holds for a batch, in sorted path order: every file
// ending in ".dem" (in any case) under it and its subfolders, and every
// subfolder that could not be read, with the system's reason, at its place
// in that order (before what it would have held).
struct FoundDemos
{
	struct Entry
	{
		std::filesystem::path m_Path;
		std::error_code m_Error; // set for a folder that could not be read
	};
	std::vector<Entry> m_Entries;

	// The entries that are demos.
	size_t Demos() const;
};

// Lists the folder. Folders named "repaired" (the tool's own outputs) are
// skipped, and so is `outputFolder` (that of -O) where it lies below; links
// to folders are not followed. A subfolder that cannot be
// read is an entry of its own and the rest is listed; a folder given that
// cannot be read raises a file-system error that names it.
FoundDemos FindDemos(const std::filesystem::path& folder, const std::filesystem::path& outputFolder = {});
} // namespace demomend
