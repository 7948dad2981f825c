/*
 * Walks a folder tree with an explicit stack of folders still to read, gathering demos and
 * unreadable subfolders into one vector. The stack yields no useful order, so the entries are
 * sorted by path at the end. One extension test serves demos and list files alike.
 */
#include "driver/FindDemos.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace demomend
{
namespace fs = std::filesystem;

namespace
{
	bool HasExtension(const fs::path& path, std::string_view extension)
	{
		// A file named just ".dem" has an empty extension, so it is no demo.
		const std::u8string name = path.extension().u8string();
		return name.size() == extension.size() &&
			std::equal(name.begin(), name.end(), extension.begin(), [](char8_t a, char b) {
				// Only the path's side is folded, so `extension` must be given in lower case.
				const char lower = a >= u8'A' && a <= u8'Z' ? char(a - u8'A' + 'a') : char(a);
				return lower == b;
			});
	}
}

bool IsDemoFileName(const fs::path& path)
{
	return HasExtension(path, ".dem");
}

bool IsListFile(const fs::path& path)
{
	return HasExtension(path, ".txt");
}

size_t FoundDemos::Demos() const
{
	return static_cast<size_t>(
		std::count_if(m_Entries.begin(), m_Entries.end(), [](const Entry& entry) { return !entry.m_Error; }));
}

FoundDemos FindDemos(const fs::path& folder, const fs::path& outputFolder)
{
	std::error_code outputError;
	// An output folder that does not exist yet cannot be met in the walk, so it is not compared.
	const bool skipOutput = !outputFolder.empty() && fs::is_directory(outputFolder, outputError);
	FoundDemos found;
	std::vector<fs::path> folders{ folder };
	while (!folders.empty())
	{
		const fs::path current = std::move(folders.back());
		folders.pop_back();
		std::error_code ec;
		fs::directory_iterator it(current, ec);
		// A failing increment also ends the loop; demos listed before it stay beside the folder's
		// error entry.
		for (; !ec && it != fs::directory_iterator(); it.increment(ec))
		{
			const fs::directory_entry& entry = *it;
			std::error_code typeError;
			// Without following links a link to a folder is left alone.
			if (entry.is_directory(typeError) && !entry.is_symlink(typeError))
			{
				// Only subfolders are tested: a starting folder itself named "repaired" is still
				// read.
				if (entry.path().filename() != "repaired" &&
					!(skipOutput && fs::equivalent(entry.path(), outputFolder, typeError)))
					folders.push_back(entry.path());
				continue;
			}
			// A link to a demo counts as the demo; anything but a regular file
			// (a link to a folder among them) is left alone.
			if (IsDemoFileName(entry.path()) && entry.is_regular_file(typeError))
				found.m_Entries.push_back({ entry.path(), {} });
		}
		if (ec)
		{
			if (current == folder)
				throw fs::filesystem_error("Unable to read folder", current, ec);
			found.m_Entries.push_back({ current, ec });
		}
	}
	std::sort(found.m_Entries.begin(), found.m_Entries.end(),
		[](const FoundDemos::Entry& a, const FoundDemos::Entry& b) { return a.m_Path < b.m_Path; });
	return found;
}
} // namespace demomend
