#include "driver/FindDemos.h"

#include <algorithm>
#include <system_error>

namespace demomend
{
namespace fs = std::filesystem;

std::vector<fs::path> FindDemos(const fs::path& folder)
{
	std::vector<fs::path> demos;
	fs::path current = folder; // the folder being read, for the error
	std::error_code ec;
	// Without follow_directory_symlink a link to a folder is listed but not
	// entered.
	fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
	for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
	{
		const fs::directory_entry& entry = *it;
		std::error_code typeError;
		if (entry.is_directory(typeError) && !entry.is_symlink(typeError))
		{
			if (entry.path().filename() == "repaired")
				it.disable_recursion_pending();
			else
				current = entry.path();
			continue;
		}
		// A link to a demo counts as the demo; anything but a regular file
		// (a link to a folder among them) is left alone.
		if (entry.path().extension() == ".dem" && entry.is_regular_file(typeError))
			demos.push_back(entry.path());
	}
	if (ec)
		throw fs::filesystem_error("Unable to read folder", current, ec);
	std::sort(demos.begin(), demos.end());
	return demos;
}
} // namespace demomend
