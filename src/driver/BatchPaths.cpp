/*
 * Builds and compares a batch's file paths: PathBelowFolder works on path text alone, while
 * FirstLinkBelow and PathKey query the file system, so their answers can change as files are made.
 */
#include "driver/BatchPaths.h"

#include "driver/Utf8Path.h"

#include <system_error>

#ifdef _WIN32
#include <algorithm>
#endif

namespace demomend
{
namespace fs = std::filesystem;

fs::path PathBelowFolder(const fs::path& folder, const fs::path& demo, std::string_view suffix)
{
	fs::path path = folder;
	fs::path name = demo;
	name += PathFromUtf8(suffix);
	// relative_path() drops the root; appending an absolute path with /= would replace the folder.
	for (const fs::path& part : name.relative_path())
	{
		if (part == "..")
			path /= "up";
		else if (part != "." && !part.empty())
			path /= part;
	}
	return path;
}

fs::path FirstLinkBelow(const fs::path& folder, const fs::path& path)
{
	const fs::path below = path.lexically_relative(folder);
	fs::path current = folder;
	for (const fs::path& part : below)
	{
		if (part.empty() || part == ".")
			continue;
		current /= part;
		std::error_code ec;
		// symlink_status looks at the link itself, so a dangling link is found too.
		const fs::file_status status = fs::symlink_status(current, ec);
		if (fs::is_symlink(status))
			return current;
		if (ec || !fs::exists(status))
			return {};
	}
	return {};
}

std::string PathKey(const fs::path& path)
{
	std::error_code ec;
	fs::path key = fs::weakly_canonical(path, ec);
	if (ec)
		key = fs::absolute(path, ec).lexically_normal();
	std::string text = PathToUtf8(key);
#ifdef _WIN32
	// Bytes of multi-byte UTF-8 characters lie outside A to Z and stay unchanged.
	std::transform(text.begin(), text.end(), text.begin(),
		[](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
#endif
	return text;
}
} // namespace demomend
