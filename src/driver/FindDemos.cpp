#include "driver/FindDemos.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
	bool HasExtension(const fs::path& path, std::string_view extension)
	{
		const std::u8string name = path.extension().u8string();
		return name.size() == extension.size() &&
			std::equal(name.begin(), name.end(), extension.begin(), [](char8_t a, char b) {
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

std::vector<fs::path> FindDemos(const fs::path& folder, const fs::path& outputFolder)
{
	std::error_code outputError;
	const bool skipOutput = !outputFolder.empty() && fs::is_directory(outputFolder, outputError);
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
			if (entry.path().filename() == "repaired" ||
				(skipOutput && fs::equivalent(entry.path(), outputFolder, typeError)))
				it.disable_recursion_pending();
			else
				current = entry.path();
			continue;
		}
		// A link to a demo counts as the demo; anything but a regular file
		// (a link to a folder among them) is left alone.
		if (IsDemoFileName(entry.path()) && entry.is_regular_file(typeError))
			demos.push_back(entry.path());
	}
	if (ec)
		throw fs::filesystem_error("Unable to read folder", current, ec);
	std::sort(demos.begin(), demos.end());
	return demos;
}
